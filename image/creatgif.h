// creatgif: the image side of a request: building the effective style, composing digit
// images, message images, the mode renderers, the authorization check and the HTML reports.
#pragma once

#include <cstdint>
#include <ctime>

#include "common/Color.h"

class GRImage;
class IntervalTimer;
class ServerInfo;
class TCPSocket;
struct DigitSet;
struct GIFStyle;
struct RequestContext;

// Source-module name written into the error log by this module.
inline constexpr const char kCreatGIFModule[] = "creatgif";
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

// Realms of the guarded operations.
inline constexpr const char kRealmPreset[] = "Tallix:Preset";
inline constexpr const char kRealmNewCounter[] = "Tallix:New Counter";
inline constexpr const char kRealmCounterReport[] = "Tallix:Counter Report";
inline constexpr const char kRealmParamReport[] = "Tallix:Param Report";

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
  kCounterDateMessage = 1,  // *message holds the message image to return (already logged)
  kCounterDateRefused = 2,  // Authorized refused and has answered with the 401 page
};

// --- style building and composition ---

// Builds the request's effective style in ctx->style from the chosen configured style and
// the URL's overrides. Returns 1 when it is ready; 0 when the request has failed and is
// finished (the client answered where possible, ctx->socket deleted and set to null).
int CreateGIFStyle(RequestContext* ctx);

// Lays the cells of style.digitSet for text (cut in place to kCellTextMax characters) side
// by side on a new image and applies negation, frame, rotation and the transparent colour.
// Characters without a cell draw nothing. The caller owns the image.
GRImage* CreateDigitGIF(const GIFStyle& style, char* text, int negate);

// A new image of spec's size, all pixels index 0, transparent as spec's rules say.
GRImage* CreateCanvas(const CanvasSpec& spec);

// A new image of text in yellow on black inside a grey bevelled frame.
GRImage* CreateMessageGIF(const char* text);

// Sends the message image of text as a GIF response on socket, then closes and deletes the
// socket (also after a failure). Returns the bytes of the GIF handed to the socket.
int SendMessage(TCPSocket* socket, const char* text);

// Answers a failed style build: sends the message image (deleting ctx->socket and setting
// it to null), writes the request-log line (status 200) and the error-log entry.
void SendStyleError(RequestContext* ctx, int line, const char* file, const char* text);

// --- mode renderers: each returns a new image (owned by the caller) or null when the
// --- request has already been answered (a refused authorization, the reports)

// Renderer of the style's mode; any mode without a renderer of its own is the counter.
GRImage* RenderMode(RequestContext* ctx);

// Counts the visit (unless screened) and draws the count padded to maxDigits.
GRImage* CreateCounterGIF(RequestContext* ctx);
// The local time as hh:mmA / hh:mmP, or hh:mm when the style's format starts with "2".
GRImage* CreateTimeGIF(RequestContext* ctx);
// Today's date in the style's format.
GRImage* CreateDateGIF(RequestContext* ctx);
// The request's FORMAT text as it is.
GRImage* CreateLiteralGIF(RequestContext* ctx);
// A number 0..32767 that depends only on the current second.
GRImage* CreateRandomGIF(RequestContext* ctx);
// The counter's start date in the request's HITFORMAT, drawn with digit cells.
GRImage* CreateGraphicHitsGIF(RequestContext* ctx);
// The counter's start date as a line of text in the built-in font on transparent white.
GRImage* CreateTextHitsGIF(RequestContext* ctx);

// Writes the date (month 1..12, day, year counted from 1900) in format into out
// (kDateTextSize bytes): M month, D day, Y two-digit year, C four-digit year, "-" itself,
// anything else nothing; letters in either case; only the first kDateFormatMax characters
// are read; a null or empty format means "M-D-Y". Returns the position of the terminator.
char* FormatDate(char* out, const char* format, int month, int day, int year);

// Finds (or creates and stamps) the request's counter and reads its start date: month 0..11,
// day and four-digit year. See CounterDateResult for the outcomes.
CounterDateResult GetCounterDate(RequestContext* ctx, int* month, int* day, int* year,
                                 GRImage** message);

// --- authorization and reports ---

// 1 when the request's Basic credentials equal LOGIN and PASSWORD exactly; otherwise sends
// the 401 page with the realm, logs it with status 401 and returns 0.
int Authorized(RequestContext* ctx, const char* realm);
// Sends the HTML report of every counter (after authorization); returns null.
GRImage* CreateCounterReport(RequestContext* ctx);
// Sends the HTML report of the settings and styles (after authorization); returns null.
GRImage* CreateParamReport(RequestContext* ctx);
// Sends one report table cell showing color; returns the characters sent.
int SendColor(TCPSocket* socket, const ColorSpec& color);
// Prints one warning line on standard error when LOGIN and PASSWORD are both empty, since
// the reports, presets and new counters are then open to everyone.
void WarnIfReportsOpen(const ServerInfo& info);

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
