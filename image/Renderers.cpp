// creatgif: the mode renderers (counter, time, date, literal, random, the two hits modes).
// The mode table (image/Modes.cpp) names them; the authorize stage has applied their
// guards and looked up the counter of the counter-using modes (ctx->counterIndex).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "common/CopyText.h"
#include "common/Months.h"
#include "config/CounterStore.h"
#include "config/GIFStyle.h"
#include "config/Settings.h"
#include "config/VisitScreen.h"
#include "gr/GRFont.h"
#include "gr/GRImage.h"
#include "image/creatgif.h"
#include "image/RequestContext.h"
#include "image/ServerParts.h"
#include "request/Keywords.h"
#include "request/RequestInfo.h"

namespace {

// Zeros that pad a count to the style's digit count.
constexpr const char kZeroPadding[] = "000000000";
static_assert(sizeof(kZeroPadding) - 1 == kMaxCountDigits);
// Room for a count in decimal (an int32 has at most 10 digits and a sign).
constexpr int kCountTextSize = 16;
// Room for the drawn text of the counter, time and random renderers.
constexpr int kShortTextSize = kCellTextMax + 1;
// Month words of counter start dates are compared on their first three letters, in any case.
constexpr int kMonthWordLength = 3;
// Room for the month word of a start date (a date has at most kStartDateMax characters).
constexpr int kDateWordSize = kStartDateMax + 1;
static_assert(kDateWordSize == 12, "the %11s of GetCounterDate reads kDateWordSize - 1");
// Scratch room for a hits text before it is cut to kHitsTextSize - 1 characters; enough
// for every 20-character format of the C locale.
constexpr int kHitsScratchSize = 1024;
// The text-hits image: the built-in font's cell plus this margin on every side.
constexpr int kHitsMargin = 5;
// Constants of the classic rand(): next = next * 1103515245 + 12345, value bits 16..30.
constexpr uint32_t kRandMultiplier = 1103515245u;
constexpr uint32_t kRandIncrement = 12345u;
constexpr uint32_t kRandShift = 65536u;
constexpr uint32_t kRandRange = 32768u;
constexpr int kHoursPerHalfDay = 12;

// The renderers' clock in local time.
struct tm LocalNow() {
  time_t now = RenderNow();
  struct tm local;
  std::memset(&local, 0, sizeof local);
  localtime_r(&now, &local);
  return local;
}

// Appends text to out (size bytes, used bytes in *used), cutting it at the end.
void AppendText(char* out, int size, int* used, const char* text) {
  int n = static_cast<int>(std::strlen(text));
  if (n > size - 1 - *used) n = size - 1 - *used;
  if (n <= 0) return;
  std::memcpy(out + *used, text, static_cast<size_t>(n));
  *used += n;
  out[*used] = '\0';
}

// The classic rand() value for a fresh seed.
int FirstRandom(uint32_t seed) {
  uint32_t next = seed * kRandMultiplier + kRandIncrement;
  return static_cast<int>((next / kRandShift) % kRandRange);
}

// Month index 0..11 of a start-date word, or -1.
int MonthIndex(const char* word) {
  for (int i = 0; i < kMonthsPerYear; ++i) {
    if (strncasecmp(word, kMonthAbbreviations[i], kMonthWordLength) == 0) return i;
  }
  return -1;
}

// A date record for strftime: the given date, its weekday and day of the year, midnight.
struct tm HitsDate(int month, int day, int year) {
  struct tm date;
  std::memset(&date, 0, sizeof date);
  date.tm_mday = day;
  date.tm_mon = month;
  date.tm_year = year - 1900;
  struct tm normal = date;
  // timegm fills in the weekday and the day of the year (of the normalised date when the
  // day is out of range); the date itself is shown as stored.
  if (timegm(&normal) != static_cast<time_t>(-1)) {
    date.tm_wday = normal.tm_wday;
    date.tm_yday = normal.tm_yday;
  }
  return date;
}

// Formats the hits text into out (kHitsTextSize bytes), cutting a text that is too long.
void FormatHitsText(char* out, const char* format, const struct tm& date) {
  out[0] = '\0';
  if (strftime(out, kHitsTextSize, format, &date) > 0) return;
  char scratch[kHitsScratchSize];
  if (strftime(scratch, sizeof scratch, format, &date) == 0) {
    out[0] = '\0';
    return;
  }
  CopyText(out, scratch, kHitsTextSize - 1);
}

// Replaces every "_" of text with a blank: URLs carry no blanks.
void UnderscoresToBlanks(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text == '_') *text = ' ';
  }
}

// The dontDisplay image: one transparent black pixel.
Response InvisibleImage() {
  auto image = std::make_unique<GRImage>();
  if (!image->Allocate(1, 1).ok()) return Response::None();  // no memory: no answer
  image->SetTransparent(image->AllocateColor(0, 0, 0));
  return Response::Image(std::move(image));
}

// A drawn text as the request's answer; the message image when the digit set would make
// a canvas too large to draw.
Response DigitImage(RequestContext* ctx, const GIFStyle& style, char* text) {
  std::unique_ptr<GRImage> image = CreateDigitGIF(style, *ctx->digitSet, text, style.negate);
  if (image == nullptr) return MessageResponse(ctx, __LINE__, kImageTooLargeMessage);
  return Response::Image(std::move(image));
}

}  // namespace

namespace {

// What a request's increment type does to its counter.
CounterUpdate UpdateOf(uint8_t incrementType) {
  switch (incrementType) {
    case kIncrementCount: return CounterUpdate::kIncrement;
    case kIncrementPreset: return CounterUpdate::kPreset;
    default: return CounterUpdate::kNone;
  }
}

}  // namespace

Response CreateCounterGIF(RequestContext* ctx) {
  RequestInfo& request = *ctx->request;
  const GIFStyle& style = *ctx->style;
  const Settings& settings = *ctx->parts->settings;
  CounterStore& counters = *ctx->parts->counters;

  // A counter that did not exist at the authorize stage is created now (or found, when
  // another request created it in between).
  int index = ctx->counterIndex;
  if (index < 0) index = counters.FindCounter(request.counterName, CounterLookup::kCreate);

  // Without a row (the table is full) there is no count to protect, so no visit is
  // remembered: the visitor is counted once the counter exists.
  if (settings.screenVisits && index >= 0 &&
      ctx->parts->screen->IsRepeatVisit(ctx->clientAddressValue, index, request.counterName) &&
      request.incrementType == kIncrementCount) {
    request.incrementType = kIncrementRepeat;
  }

  const int count =
      counters.UpdateCounter(index, UpdateOf(request.incrementType), request.presetValue);
  if (count < 0) return MessageResponse(ctx, __LINE__, kCounterTableFullMessage);
  if (style.dontDisplay == 1) return InvisibleImage();

  char digits[kCountTextSize];
  const int n = snprintf(digits, sizeof digits, "%d", count);
  if (n > kMaxCountDigits) return MessageResponse(ctx, __LINE__, kMaxCountMessage);

  char text[kShortTextSize];
  int padding = style.maxDigits > n ? style.maxDigits - n : 0;
  if (padding > kMaxCountDigits - n) padding = kMaxCountDigits - n;
  CopyText(text, kZeroPadding, static_cast<size_t>(padding));
  int used = padding;
  AppendText(text, sizeof text, &used, digits);
  return DigitImage(ctx, style, text);
}

Response CreateTimeGIF(RequestContext* ctx) {
  const GIFStyle& style = *ctx->style;
  const struct tm now = LocalNow();
  char text[kDateTextSize];  // room for any two ints, so the compiler sees no truncation
  if (style.format[0] == '2') {
    snprintf(text, sizeof text, "%02d:%02d", now.tm_hour, now.tm_min);
  } else {
    const char* suffix = now.tm_hour >= kHoursPerHalfDay ? "P" : "A";
    int hour = now.tm_hour;
    if (hour > kHoursPerHalfDay) hour -= kHoursPerHalfDay;
    if (hour == 0) hour = kHoursPerHalfDay;
    snprintf(text, sizeof text, "%02d:%02d%s", hour, now.tm_min, suffix);
  }
  return DigitImage(ctx, style, text);
}

Response CreateDateGIF(RequestContext* ctx) {
  const GIFStyle& style = *ctx->style;
  const struct tm now = LocalNow();
  char text[kDateTextSize];
  FormatDate(text, style.format, now.tm_mon + 1, now.tm_mday, now.tm_year);
  return DigitImage(ctx, style, text);
}

Response CreateLiteralGIF(RequestContext* ctx) {
  const GIFStyle& style = *ctx->style;
  return DigitImage(ctx, style, ctx->request->format);
}

Response CreateRandomGIF(RequestContext* ctx) {
  const GIFStyle& style = *ctx->style;
  char text[kShortTextSize];
  snprintf(text, sizeof text, "%d", FirstRandom(static_cast<uint32_t>(RenderNow())));
  return DigitImage(ctx, style, text);
}

char* FormatDate(char* out, const char* format, int month, int day, int year) {
  if (format == nullptr || format[0] == '\0') format = kDefaultDateFormat;
  int used = 0;
  out[0] = '\0';
  char piece[kCountTextSize];
  for (int i = 0; i < kDateFormatMax && format[i] != '\0'; ++i) {
    piece[0] = '\0';
    switch (format[i]) {
      case 'M': case 'm': snprintf(piece, sizeof piece, "%02d", month); break;
      case 'D': case 'd': snprintf(piece, sizeof piece, "%02d", day); break;
      case 'Y': case 'y': snprintf(piece, sizeof piece, "%02d", (year % 100 + 100) % 100); break;
      case 'C': case 'c': snprintf(piece, sizeof piece, "%04d", year + 1900); break;
      case '-': CopyText(piece, "-"); break;
      default: break;
    }
    AppendText(out, kDateTextSize, &used, piece);
  }
  return out + used;
}

CounterDateResult GetCounterDate(RequestContext* ctx, int* month, int* day, int* year,
                                 Response* answer) {
  const RequestInfo& request = *ctx->request;
  CounterStore& counters = *ctx->parts->counters;
  int index = ctx->counterIndex;
  if (index < 0) {
    index = counters.FindCounter(request.counterName, CounterLookup::kCreateStamped);
  }
  if (index < 0) {
    *answer = MessageResponse(ctx, __LINE__, kCounterTableFullMessage);
    return kCounterDateAnswered;
  }

  char date[kStartDateMax + 1] = "";
  counters.CounterStartDate(index, date);
  char word[kDateWordSize] = "";
  int readDay = 0;
  int readYear = 0;
  const int items = sscanf(date, "%11s %d %d", word, &readDay, &readYear);
  const int readMonth = MonthIndex(word);
  if (items < 3 || readMonth < 0) {
    *answer = MessageResponse(ctx, __LINE__, kBadDateMessage);
    return kCounterDateAnswered;
  }
  *month = readMonth;
  *day = readDay;
  *year = readYear;
  return kCounterDateValid;
}

Response CreateGraphicHitsGIF(RequestContext* ctx) {
  const GIFStyle& style = *ctx->style;
  int month = 0, day = 0, year = 0;
  Response answer;
  if (GetCounterDate(ctx, &month, &day, &year, &answer) != kCounterDateValid) return answer;
  char text[kDateTextSize];
  // Only the request's HITFORMAT counts here; a hit format of the style is not used.
  FormatDate(text, ctx->request->hitFormat, month + 1, day, year - 1900);
  return DigitImage(ctx, style, text);
}

Response CreateTextHitsGIF(RequestContext* ctx) {
  GIFStyle& style = *ctx->style;
  const char* format = kDefaultHitsFormat;
  if (style.hitFormat[0] != '\0') {
    UnderscoresToBlanks(style.hitFormat);
    format = style.hitFormat;
  }
  int month = 0, day = 0, year = 0;
  Response answer;
  if (GetCounterDate(ctx, &month, &day, &year, &answer) != kCounterDateValid) return answer;
  char text[kHitsTextSize];
  FormatHitsText(text, format, HitsDate(month, day, year));

  const int length = static_cast<int>(std::strlen(text));
  auto image = std::make_unique<GRImage>();
  const Status allocated = image->Allocate(length * BuiltinFont.charWidth + 2 * kHitsMargin,
                                           BuiltinFont.charHeight + 2 * kHitsMargin);
  if (!allocated.ok()) return Response::None();  // no memory: no answer
  image->SetTransparent(image->AllocateColor(255, 255, 255));
  const ColorSpec& hits = style.hitsColor;
  const int ink = hits.isSet ? image->AllocateColor(hits.red, hits.green, hits.blue)
                             : image->AllocateColor(0, 0, 0);
  image->DrawString(BuiltinFont, kHitsMargin, kHitsMargin, text, ink);
  if (!image->Rotate(style.rotate).ok()) return Response::None();  // no memory: no answer
  image->SetInterlace(1);
  return Response::Image(std::move(image));
}
