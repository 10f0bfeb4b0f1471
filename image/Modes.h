// Modes: the table of modes, one row per mode: its code, its name, its renderer, the realm
// that guards every request of it, and what it does with the request's counter, which
// decides the counter guards the authorize stage applies (image/Authorization.h).
#pragma once

#include "image/Response.h"

struct RequestContext;

// Realms of the guarded operations: the two reports (a mode's own realm), a preset of the
// counter mode, and a counter that does not exist while ALLOWNEW = N.
inline constexpr const char kRealmPreset[] = "Tallix:Preset";
inline constexpr const char kRealmNewCounter[] = "Tallix:New Counter";
inline constexpr const char kRealmCounterReport[] = "Tallix:Counter Report";
inline constexpr const char kRealmParamReport[] = "Tallix:Param Report";

// What a mode does with the request's counter.
enum class CounterUse {
  kNone,       // nothing
  kCounts,     // counts the visit or presets the count (the counter mode): a preset needs
               // the login, and so does a new counter while ALLOWNEW = N
  kStartDate,  // reads its start date (the hits modes): a new counter needs the login
               // while ALLOWNEW = N; a preset does nothing here and needs none
};

// A mode's renderer: the request's answer, once the request is authorized.
using ModeRenderer = Response (*)(RequestContext* ctx);

// One row of the mode table.
struct ModeRow {
  int code;             // the mode's code (request/Keywords.h), set by MODE or the style
  const char* name;     // its name (the first keyword of its code)
  ModeRenderer render;  // its renderer
  const char* realm;    // the realm whose login every request of the mode needs, or null
  CounterUse counter;   // what it does with the request's counter
};

// The rows, in code order; the last row has code 0 and no renderer.
extern const ModeRow kModeTable[];

// The row of `code`; the counter mode's row for any code without a row of its own (0, or a
// code that no keyword names): such a request is answered, and guarded, as the counter.
const ModeRow& ModeOf(int code);

// Renders the request with the renderer of its style's mode (ModeOf), without the guards:
// the caller has authorized the request.
Response RenderMode(RequestContext* ctx);
