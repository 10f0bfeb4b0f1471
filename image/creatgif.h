// creatgif: the image side of a request: building the effective style, composing digit
// images, message images, the mode renderers and the HTML reports. Everything here returns
// what to answer (a Response); nothing here touches a connection. The mode table
// (image/Modes.h) names the renderers, and the authorize stage (image/Authorization.h)
// applies their guards before one runs: the renderers check no login.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "common/Color.h"
#include "image/Response.h"

class GRImage;
class IntervalTimer;
struct DigitSet;
struct GIFStyle;
struct RequestContext;

// Version shown in the report footers.
inline constexpr const char kReportVersion[] = "2.00";

// Characters of a text that CreateDigitGIF draws; the rest is cut off.
inline constexpr int kCellTextMax = 10;
// Most digits a count may have, and the most digits shown.
inline constexpr int kMaxCountDigits = 9;
// Characters of a date format that FormatDate reads.
inline constexpr int kDateFormatMax = 8;
// Bytes of a FormatDate buffer: eight four-digit years and the terminator.
inline constexpr int kDateTextSize = 4 * kDateFormatMax + 1;
// Bytes of the text-hits buffer (98 characters and the terminator).
inline constexpr int kHitsTextSize = 99;
// The text-hits format when the style has none.
inline constexpr const char kDefaultHitsFormat[] = "Hits since %b %d:";
// The date format when none is given.
inline constexpr const char kDefaultDateFormat[] = "M-D-Y";

// Message texts answered to visitors.
inline constexpr const char kStyleMissingFormat[] = "Style '%s' does not exist";
inline constexpr const char kDigitCacheFullMessage[] = "Maximum digit images loaded";
inline constexpr const char kDigitLoadFormat[] = "Error loading %s.gif";
inline constexpr const char kBadRotateMessage[] = "Rotate value not 90,180, or 270";
inline constexpr const char kCounterTableFullMessage[] = "Cannot create new counter, max reached";
inline constexpr const char kMaxCountMessage[] = "Maximum count reached";
inline constexpr const char kBadDateMessage[] = "Bad date format in counter file";
inline constexpr const char kImageTooLargeMessage[] = "Digit image too large";

// Message-image layout: the frame, the font cell margin and the text origin.
inline constexpr int kMessageFrameWidth = 8;
inline constexpr int kMessageTextOrigin = 13;
inline constexpr ColorSpec kMessageFrameColor = {1, 128, 128, 128};

// What a new canvas is to be.
struct CanvasSpec {
  ColorSpec color;           // frame colour; only red, green and blue are used
  int32_t width;             // pixels
  int32_t height;            // pixels
  int32_t frameWidth;        // 0 = no frame (a negative width counts as 0)
  uint8_t allowTransparent;  // 0 no, 1 yes, 2 not given (transparent only without a frame)
  const DigitSet* digitSet;  // set whose transparent colour is taken over, or null
};

// Outcomes of GetCounterDate.
enum CounterDateResult {
  kCounterDateValid = 0,    // month, day and year are set
  kCounterDateAnswered = 1, // *answer holds the response (a logged message image)
};

// --- style building and composition ---

// Builds the request's effective style in ctx->style from the chosen configured style and
// the URL's values, and resolves its digit set into ctx->digitSet (the URL's DIGIT, else the
// style's set, else DEFAULT). Returns true when both are ready; otherwise false with
// *answer holding what the request gets instead (a message image, already in the error
// log, or no answer).
bool CreateGIFStyle(RequestContext* ctx, Response* answer);

// Lays the cells of `set` for text (cut in place to kCellTextMax characters) side by side
// on a new image and applies the style's negation, frame, rotation and transparent colour.
// Characters without a cell draw nothing. Null when the canvas would not fit CanvasFits (a
// corrupt or giant digit set) or its pixels could not be allocated.
std::unique_ptr<GRImage> CreateDigitGIF(const GIFStyle& style, const DigitSet& set, char* text,
                                        int negate);

// Largest side of an image (a GIF stores each in 16 bits) and largest pixel count that
// a request may make the server draw.
inline constexpr int64_t kCanvasSideMax = 65535;
inline constexpr int64_t kCanvasPixelMax = 16 * 1024 * 1024;

// True when a canvas of width x height may be drawn: neither side beyond kCanvasSideMax
// and no more than kCanvasPixelMax pixels.
bool CanvasFits(int64_t width, int64_t height);

// A new image of spec's size, all pixels index 0, transparent as spec's rules say; null
// when its pixels cannot be allocated.
std::unique_ptr<GRImage> CreateCanvas(const CanvasSpec& spec);

// A new image of text in yellow on black inside a grey bevelled frame; null when its pixels
// cannot be allocated.
std::unique_ptr<GRImage> CreateMessageGIF(const char* text);

// Writes text to the error log with the source place (the caller's file and the line it
// gives) and returns its message image.
Response MessageResponse(RequestContext* ctx, int line, const char* text,
                         const char* file = __builtin_FILE());

// --- mode renderers: each returns the answer to an authorized request ---

// Counts the visit (unless screened) and draws the count padded to maxDigits. The counter
// is ctx->counterIndex, or the request's counter created (or found) when that is
// kNoCounterIndex.
Response CreateCounterGIF(RequestContext* ctx);
// The local time as hh:mmA / hh:mmP, or hh:mm when the style's format starts with "2".
Response CreateTimeGIF(RequestContext* ctx);
// Today's date in the style's format.
Response CreateDateGIF(RequestContext* ctx);
// The request's FORMAT text as it is.
Response CreateLiteralGIF(RequestContext* ctx);
// A number 0..32767 that depends only on the current second.
Response CreateRandomGIF(RequestContext* ctx);
// The counter's start date in the request's HITFORMAT, drawn with digit cells.
Response CreateGraphicHitsGIF(RequestContext* ctx);
// The counter's start date as a line of text in the built-in font on transparent white.
Response CreateTextHitsGIF(RequestContext* ctx);

// Writes the date (month 1..12, day, year counted from 1900) in format into out
// (kDateTextSize bytes): M month, D day, Y two-digit year, C four-digit year, "-" itself,
// anything else nothing; letters in either case; only the first kDateFormatMax characters
// are read; a null or empty format means "M-D-Y". Returns the position of the terminator.
char* FormatDate(char* out, const char* format, int month, int day, int year);

// Reads the start date of the request's counter (ctx->counterIndex, or the counter created
// with today's stamp, or found, when that is kNoCounterIndex): month 0..11, day and
// four-digit year. See CounterDateResult for the outcomes.
CounterDateResult GetCounterDate(RequestContext* ctx, int* month, int* day, int* year,
                                 Response* answer);

// --- reports ---

// The HTML report of every counter (after authorization).
Response CreateCounterReport(RequestContext* ctx);
// The HTML report of the settings and styles (after authorization).
Response CreateParamReport(RequestContext* ctx);
// Appends one report table cell showing color to *out; returns the characters appended.
int AppendColor(std::string* out, const ColorSpec& color);

// --- per-thread timers and test seams ---

// This thread's timer of its latest CreateCanvas.
IntervalTimer& FrameTimer();
// This thread's timer of its latest CreateDigitGIF.
IntervalTimer& ComposeTimer();

// Reads the current time for the time, date and random renderers.
using RenderClock = time_t (*)();
// Replaces the renderers' clock; nullptr restores time().
void SetRenderClock(RenderClock clock);
// The renderers' current time.
time_t RenderNow();

// Sounds the alarm of a failed style lookup and pauses.
using StyleAlarm = void (*)();
// Replaces the alarm (default: the BEL character on standard error, then a 1000 ms
// pause); nullptr restores the default.
void SetStyleAlarm(StyleAlarm alarm);
