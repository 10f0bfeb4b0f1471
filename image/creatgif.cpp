// creatgif: building the effective style, digit composition and message images.
#include "image/creatgif.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/CopyText.h"
#include "common/Verbose.h"
#include "config/DigitSet.h"
#include "config/DigitSetCache.h"
#include "config/GIFStyle.h"
#include "config/StyleTable.h"
#include "gr/GRFont.h"
#include "gr/GRImage.h"
#include "log/LogFile.h"
#include "image/RequestContext.h"
#include "image/ServerParts.h"
#include "platform/IntervalTimer.h"
#include "platform/ServerThread.h"
#include "request/Keywords.h"
#include "request/RequestInfo.h"

namespace {

// Pause after the alarm of a failed style lookup.
constexpr int kStyleAlarmPauseMs = 1000;
// The console beep of a terminal.
constexpr char kBellCharacter = '\a';
// Room for a message text built from a format and a name of at most kStyleTextMax.
constexpr int kStyleMessageSize = 80;

// The styles' rotations that Rotate knows.
bool IsKnownRotation(int degrees) {
  return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270;
}

time_t SystemClock() { return time(nullptr); }

void DefaultStyleAlarm() {
  std::fputc(kBellCharacter, stderr);
  std::fflush(stderr);
  SleepMs(kStyleAlarmPauseMs);
}

std::atomic<RenderClock> renderClock{SystemClock};
std::atomic<StyleAlarm> styleAlarm{DefaultStyleAlarm};

void SoundStyleAlarm() { styleAlarm.load()(); }

// Cell of a character: "0".."9" the digits, then "-", ":", "A", "P"; -1 for any other.
int CellIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  switch (c) {
    case '-': return kCellMinus;
    case ':': return kCellColon;
    case 'A': return kCellA;
    case 'P': return kCellP;
    default: return -1;
  }
}

// Width of cell index in set; 0 for no cell, a cell the set does not have, or a width that
// cannot be (negative).
int CellWidth(const DigitSet& set, int index) {
  if (index < 0 || index >= set.cellCount || index >= kMaxDigitCells) return 0;
  int width = set.cellWidth[index];
  return width > 0 ? width : 0;
}

// The style to build from: the requested one, the counter's namesake, or DEFAULT.
// Null (with *answer set) when a requested style does not exist, or when not even DEFAULT
// exists.
const GIFStyle* ChooseStyle(RequestContext* ctx, Response* answer) {
  const RequestInfo& request = *ctx->request;
  const StyleTable& styles = *ctx->parts->styles;
  char message[kStyleMessageSize];
  if (request.styleName[0] != '\0') {
    const GIFStyle* chosen = styles.Find(request.styleName);
    if (chosen != nullptr) return chosen;
    SoundStyleAlarm();
    snprintf(message, sizeof message, kStyleMissingFormat, request.styleName);
    *answer = MessageResponse(ctx, __LINE__, message);
    if (verbose) fprintf(stderr, "%s\n", message);
    return nullptr;
  }
  const GIFStyle* chosen = nullptr;
  if (request.counterName[0] != '\0') chosen = styles.Find(request.counterName);
  if (chosen == nullptr) chosen = styles.Find(kDefaultStyleName);
  if (chosen != nullptr) return chosen;

  // Style 0 is always DEFAULT, so this means a damaged configuration: end the request.
  printf("CreateGIFStyle-Null pointer!\n");
  SoundStyleAlarm();
  snprintf(message, sizeof message, kStyleMissingFormat, kDefaultStyleName);
  *answer = MessageResponse(ctx, __LINE__, message);
  return nullptr;
}

// Settles the digit set of a requested DIGIT name. False (with *answer set) when the set
// cannot be had.
bool SettleDigitSet(RequestContext* ctx, Response* answer) {
  const char* name = ctx->request->digitName;
  if (name[0] == '\0') return true;
  const DigitSet* set = nullptr;
  switch (ctx->parts->digits->LoadRequested(name, &set)) {
    case DigitLookup::kFound:
      ctx->digitSet = set;
      return true;
    case DigitLookup::kCacheFull:
      *answer = MessageResponse(ctx, __LINE__, kDigitCacheFullMessage);
      return false;
    default: {
      char message[kStyleMessageSize];
      snprintf(message, sizeof message, kDigitLoadFormat, name);
      *answer = MessageResponse(ctx, __LINE__, message);
      return false;
    }
  }
}

}  // namespace

IntervalTimer& FrameTimer() {
  thread_local IntervalTimer timer;
  return timer;
}

IntervalTimer& ComposeTimer() {
  thread_local IntervalTimer timer;
  return timer;
}

void SetRenderClock(RenderClock clock) {
  renderClock.store(clock != nullptr ? clock : SystemClock);
}

time_t RenderNow() { return renderClock.load()(); }

void SetStyleAlarm(StyleAlarm alarm) {
  styleAlarm.store(alarm != nullptr ? alarm : DefaultStyleAlarm);
}

bool CreateGIFStyle(RequestContext* ctx, Response* answer) {
  const GIFStyle* chosen = ChooseStyle(ctx, answer);
  if (chosen == nullptr) return false;
  GIFStyle* style = ctx->style;
  *style = *chosen;
  // The style's set is resolved (and loaded on first use) even when the URL names another.
  ctx->digitSet = ctx->parts->digits->SetOfStyle(*chosen);
  if (!SettleDigitSet(ctx, answer)) return false;

  ApplyRequestValues(*ctx->request, style);
  if (!IsKnownRotation(style->rotate)) {
    *answer = MessageResponse(ctx, __LINE__, kBadRotateMessage);
    return false;
  }
  if (style->mode == 0) style->mode = kModeCounter;
  if (style->maxDigits > kMaxCountDigits) style->maxDigits = kMaxCountDigits;

  if (ctx->digitSet != nullptr) return true;
  // Neither the style's set nor DEFAULT could be loaded (a wrong DPATH, a missing file).
  printf("CreateGIFStyle-Bad pointer, digit[%s]\n", style->digitName);
  char message[kStyleMessageSize];
  snprintf(message, sizeof message, kDigitLoadFormat,
           style->digitName[0] != '\0' ? style->digitName : kDefaultStyleName);
  *answer = MessageResponse(ctx, __LINE__, message);
  return false;
}

bool CanvasFits(int64_t width, int64_t height) {
  return width <= kCanvasSideMax && height <= kCanvasSideMax &&
         width * height <= kCanvasPixelMax;
}

std::unique_ptr<GRImage> CreateCanvas(const CanvasSpec& spec) {
  auto image = std::make_unique<GRImage>();
  FrameTimer().Start();
  // Without memory for the pixels there is no canvas.
  if (!image->Allocate(spec.width, spec.height).ok()) {
    FrameTimer().Stop();
    return nullptr;
  }
  image->SetTransparent(-1);
  const int frameWidth = spec.frameWidth > 0 ? spec.frameWidth : 0;
  const bool transparent = spec.allowTransparent == kTransparentYes ||
                           (spec.allowTransparent == kTransparentNotGiven && frameWidth == 0);
  if (transparent && spec.digitSet != nullptr) {
    const GRImage& digits = spec.digitSet->image;
    const int t = digits.transparentIndex;
    if (t >= 0 && t < digits.colorCount) {
      int index = image->AllocateColor(digits.paletteRed[t], digits.paletteGreen[t],
                                       digits.paletteBlue[t]);
      image->SetTransparent(index);
    }
  }
  FrameTimer().Stop();
  return image;
}

std::unique_ptr<GRImage> CreateDigitGIF(const GIFStyle& style, const DigitSet& set, char* text,
                                        int negate) {
  ComposeTimer().Start();
  const int height = set.image.height;
  const int frame = style.frameWidth > 0 ? style.frameWidth : 0;

  if (std::strlen(text) > static_cast<size_t>(kCellTextMax)) text[kCellTextMax] = '\0';
  int64_t digitsWidth = 0;
  for (const char* p = text; *p != '\0'; ++p) digitsWidth += CellWidth(set, CellIndex(*p));
  if (!CanvasFits(2 * int64_t{frame} + digitsWidth, 2 * int64_t{frame} + height)) {
    ComposeTimer().Stop();
    return nullptr;
  }

  CanvasSpec spec = {style.frameColor, 2 * frame + static_cast<int>(digitsWidth),
                     2 * frame + height,
                     frame, style.allowTransparent, &set};
  std::unique_ptr<GRImage> image = CreateCanvas(spec);
  if (image == nullptr) {
    ComposeTimer().Stop();
    return nullptr;
  }
  // Pixels of the set's transparent colour are copied too; when the canvas is transparent
  // they land on its transparent slot, which was allocated first and so matches first.
  image->SetCopyTransparent(1);
  int x = frame;
  for (const char* p = text; *p != '\0'; ++p) {
    const int cell = CellIndex(*p);
    const int width = CellWidth(set, cell);
    if (width == 0) continue;
    image->CopyInOrder(set.image, x, frame, set.cellLeft[cell], 0, width, height,
                       set.cellColors[cell]);
    x += width;
  }

  if (negate) image->Negate();
  // The frame's colours come after the negation and so keep their shades.
  if (frame != 0) image->DrawFrame(frame, spec.color);
  if (!image->Rotate(style.rotate).ok()) {  // no memory for the turned picture: not drawn
    ComposeTimer().Stop();
    return nullptr;
  }
  if (style.transparentColor.isSet) {
    const ColorSpec& c = style.transparentColor;
    image->SetTransparent(image->FindClosestColor(c.red, c.green, c.blue));
  }
  image->SetInterlace(1);
  ComposeTimer().Stop();
  return image;
}

std::unique_ptr<GRImage> CreateMessageGIF(const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  // The frame, the text's cells and a margin that puts the text at kMessageTextOrigin.
  const int margin = kMessageTextOrigin - kMessageFrameWidth;
  const int width = 2 * kMessageFrameWidth + length * BuiltinFont.charWidth + 2 * margin;
  const int height = 2 * kMessageFrameWidth + BuiltinFont.charHeight + 2 * margin;
  CanvasSpec spec = {kMessageFrameColor, width, height, kMessageFrameWidth, kTransparentNo,
                     nullptr};
  std::unique_ptr<GRImage> image = CreateCanvas(spec);
  if (image == nullptr) return nullptr;
  image->DrawFrame(kMessageFrameWidth, spec.color);
  const int black = image->AllocateColor(0, 0, 0);
  const int yellow = image->AllocateColor(255, 255, 0);
  // The corners are inclusive: the field also covers the frame's innermost right column
  // and bottom row.
  image->FillRectangle(kMessageFrameWidth, kMessageFrameWidth, width - kMessageFrameWidth,
                       height - kMessageFrameWidth, black);
  image->DrawString(BuiltinFont, kMessageTextOrigin, kMessageTextOrigin, text, yellow);
  image->SetInterlace(1);
  return image;
}

Response MessageResponse(RequestContext* ctx, int line, const char* text, const char* file) {
  ctx->parts->errorLog->Report(ctx->threadNumber, line, SourceFileName(file), text);
  return Response::Image(CreateMessageGIF(text));
}
