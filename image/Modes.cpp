// Modes: the table of modes.
#include "image/Modes.h"

#include "config/GIFStyle.h"
#include "image/RequestContext.h"
#include "image/creatgif.h"
#include "request/Keywords.h"

// The counter mode comes first: ModeOf answers its row for a code without one.
const ModeRow kModeTable[] = {
    {kModeCounter, "COUNTER", CreateCounterGIF, nullptr, CounterUse::kCounts},
    {kModeTime, "TIME", CreateTimeGIF, nullptr, CounterUse::kNone},
    {kModeDate, "DATE", CreateDateGIF, nullptr, CounterUse::kNone},
    {kModeGraphicHits, "GRAPHICHITS", CreateGraphicHitsGIF, nullptr, CounterUse::kStartDate},
    {kModeTextHits, "TEXTHITS", CreateTextHitsGIF, nullptr, CounterUse::kStartDate},
    {kModeLiteral, "LITERAL", CreateLiteralGIF, nullptr, CounterUse::kNone},
    {kModeCounterReport, "CREP", CreateCounterReport, kRealmCounterReport, CounterUse::kNone},
    {kModeParameterReport, "PREP", CreateParamReport, kRealmParamReport, CounterUse::kNone},
    {kModeRandom, "RAND", CreateRandomGIF, nullptr, CounterUse::kNone},
    {0, nullptr, nullptr, nullptr, CounterUse::kNone},
};

const ModeRow& ModeOf(int code) {
  // The walk stops at the closing row by its null renderer, not its code, so code 0 never matches
  // that row and falls through to the counter row.
  for (const ModeRow* row = kModeTable; row->render != nullptr; ++row) {
    if (row->code == code) return *row;
  }
  // Any code without a row, such as 0, gets the first row, so that row must stay the counter mode.
  return kModeTable[0];  // the counter mode
}

// No guard runs here: the caller must already have applied RefusedRealm to the row ModeOf gives
// for the same mode code.
Response RenderMode(RequestContext* ctx) { return ModeOf(ctx->style->mode).render(ctx); }
