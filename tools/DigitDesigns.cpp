// DigitDesigns: the looks of the built-in designs (sizes, pens, colours) and their table.
// The drawing itself is in StrokedDesigns, SegmentDesigns and BitmapDesigns.
#include "tools/DigitDesigns.h"

#include <cstring>

#include "tools/BitmapDesigns.h"
#include "tools/SegmentDesigns.h"
#include "tools/StrokedDesigns.h"

namespace {

// Page colours: the transparent slot's colour, which soft edges over the background are
// blended with and which viewers that ignore transparency show.
const Rgb kPageWhite = {255, 255, 255};
const Rgb kPageBlack = {16, 16, 18};

// --- drums: light digits on dark drum cells, in three sizes ---

const StrokedLook kOdometerSmall = {
    16, {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 10, 6, 11, 11}, 1.5, 2.0, 2.5,
    {240, 236, 222}, EdgeStyle::kSoft};
const StrokedLook kOdometer = {
    30, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 18, 10, 20, 20}, 2.6, 4.0, 5.0,
    {240, 236, 222}, EdgeStyle::kSoft};
const StrokedLook kOdometerLarge = {
    44, {29, 29, 29, 29, 29, 29, 29, 29, 29, 29, 26, 14, 29, 29}, 3.6, 6.0, 7.0,
    {240, 236, 222}, EdgeStyle::kSoft};

// --- seven segments ---

// Bright red slanted LED segments. Only the lit ones are drawn, so the digits stand on the
// page itself; a dark page makes them glow.
const SegmentLook kLedSmall = {
    16, {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 5, 11, 11}, 1.5, 1.0, 2.4, 0.2, 0.06,
    {255, 48, 32}, false, {}, kPageBlack};
const SegmentLook kLed = {
    32, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 8, 20, 20}, 2.0, 2.0, 4.0, 0.5, 0.10,
    {255, 48, 32}, false, {}};
const SegmentLook kLedLarge = {
    48, {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 12, 30, 30}, 3.0, 3.0, 6.0, 0.8, 0.10,
    {255, 48, 32}, false, {}, kPageBlack};

// Upright near-black LCD segments with the unlit ones a pale grey, for light pages.
const SegmentLook kLcd = {
    24, {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 6, 14, 14}, 2.0, 2.0, 3.0, 0.5, 0.0,
    {34, 38, 34}, true, {230, 232, 226}};

// A backlit yellow-green LCD panel: dark segments, the unlit ones a shade darker than the
// backlight. The panel is opaque, so it reads on any page.
const SegmentLook kLcdGreen = {
    32, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 8, 20, 20}, 3.0, 3.0, 3.5, 0.6, 0.04,
    {30, 42, 24}, true, {140, 166, 88}, kPageWhite, true, {156, 184, 100}};

// --- pen-drawn digits ---

// Dark slate digits on a transparent background, for light pages.
const StrokedLook kPlain = {
    20, {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 10, 6, 12, 12}, 2.0, 1.5, 2.0,
    {31, 41, 55}, EdgeStyle::kSoft};

// Smooth digits with seven edge shades: deep blue on a transparent background blended
// towards white, and near-white on an opaque slate background.
const StrokedLook kSmooth = {
    28, {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 16, 8, 18, 18}, 3.0, 3.0, 4.0,
    {28, 38, 92}, EdgeStyle::kSoft, 8};
const StrokedLook kSmoothDark = {
    28, {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 16, 8, 18, 18}, 3.0, 3.0, 4.0,
    {238, 242, 250}, EdgeStyle::kSoft, 8};
const Rgb kSlate = {36, 44, 62};

// Hollow navy digits: a wide pen with the middle cut out.
const StrokedLook kOutline = {
    36, {25, 25, 25, 25, 25, 25, 25, 25, 25, 25, 22, 10, 25, 25}, 6.0, 3.0, 3.0,
    {24, 40, 88}, EdgeStyle::kSoft};
constexpr double kOutlineInnerPen = 2.6;

// --- digits on cards ---

// Slate digits on white boxes with a grey border, for light pages.
const StrokedLook kBoxed = {
    26, {18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 8, 18, 18}, 2.2, 4.5, 5.0,
    {30, 41, 59}, EdgeStyle::kSoft};
const CardLook kBoxedCards = {kPageWhite, {255, 255, 255}, {244, 246, 250}, 1.0, 3.0,
                              true, {150, 162, 180}, 0, {}, 0.0, {}};

// Cream digits on navy tiles with a gold border, for dark pages.
const StrokedLook kTiles = {
    34, {24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 10, 24, 24}, 2.8, 6.0, 7.0,
    {250, 236, 200}, EdgeStyle::kSoft};
const CardLook kTileCards = {{20, 22, 30}, {38, 43, 64}, {32, 36, 54}, 1.0, 3.0,
                             true, {200, 162, 74}, 0, {}, 0.0, {}};

// A flip clock: white digits on dark cards, the upper half lighter, split across the
// middle.
const StrokedLook kFlip = {
    40, {28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 10, 28, 28}, 3.6, 6.5, 7.0,
    {246, 246, 240}, EdgeStyle::kSoft};
const CardLook kFlipCards = {{24, 24, 28}, {64, 64, 70}, {46, 46, 52}, 1.5, 4.0,
                             false, {}, 1, {10, 10, 12}, 0.0, {}};

// Nixie tubes: thin orange digits with a glow, in dark glass tubes.
const StrokedLook kNixie = {
    44, {26, 26, 26, 26, 26, 26, 26, 26, 26, 26, 24, 10, 26, 26}, 1.8, 7.0, 9.0,
    {255, 184, 110}, EdgeStyle::kSoft};
const CardLook kNixieTubes = {{20, 16, 16}, {46, 36, 32}, {40, 31, 28}, 1.5, 9.0,
                              true, {92, 74, 62}, 0, {}, 5.0, {140, 52, 14}};

// --- the bitmap font ---

// An amber dot-matrix display on black, the unlit lamps faintly visible.
const BitmapLook kMatrix = {4, 2, 3, 34, BitmapPixel::kLamp, 3.0, {255, 176, 32}, 0, {},
                            true, {46, 30, 12}, true, {14, 11, 8}};
// Retro pixel digits: indigo blocks with an orange drop shadow, for light pages.
const BitmapLook kPixel = {3, 1, 2, 28, BitmapPixel::kBlock, 0.0, {52, 36, 128}, 2,
                           {255, 160, 90}, false, {}, false, kPageWhite};
// The font at one pixel per font pixel: 12 pixels high, for light pages.
const BitmapLook kTiny = {1, 1, 2, 12, BitmapPixel::kBlock, 0.0, {34, 34, 46}, 0, {},
                          false, {}, false, kPageWhite};

const DigitDesign kDesigns[] = {
    {"odometer-s", "light digits on dark drum cells", DesignPage::kDark,
     [](GRImage* p) { return DrawDrumDesign(p, kOdometerSmall); }},
    {"odometer", "light digits on dark drum cells with separator lines", DesignPage::kDark,
     [](GRImage* p) { return DrawDrumDesign(p, kOdometer); }},
    {"odometer-l", "light digits on dark drum cells", DesignPage::kDark,
     [](GRImage* p) { return DrawDrumDesign(p, kOdometerLarge); }},
    {"led-s", "red seven-segment LED digits", DesignPage::kDark,
     [](GRImage* p) { return DrawSegmentDesign(p, kLedSmall); }},
    {"led", "red seven-segment LED digits on a transparent background", DesignPage::kDark,
     [](GRImage* p) { return DrawSegmentDesign(p, kLed); }},
    {"led-l", "red seven-segment LED digits", DesignPage::kDark,
     [](GRImage* p) { return DrawSegmentDesign(p, kLedLarge); }},
    {"lcd", "dark seven-segment LCD digits on a transparent background", DesignPage::kLight,
     [](GRImage* p) { return DrawSegmentDesign(p, kLcd); }},
    {"lcd-green", "seven-segment digits on a backlit green LCD panel", DesignPage::kLight,
     [](GRImage* p) { return DrawSegmentDesign(p, kLcdGreen); }},
    {"plain", "dark slate digits on a transparent background", DesignPage::kLight,
     [](GRImage* p) { return DrawTransparentDesign(p, kPlain, kPageWhite); }},
    {"smooth", "smooth deep-blue digits on a transparent background", DesignPage::kLight,
     [](GRImage* p) { return DrawTransparentDesign(p, kSmooth, kPageWhite); }},
    {"smooth-dark", "smooth white digits on a slate background", DesignPage::kDark,
     [](GRImage* p) { return DrawSolidDesign(p, kSmoothDark, kSlate); }},
    {"outline", "hollow navy outline digits on a transparent background", DesignPage::kLight,
     [](GRImage* p) { return DrawOutlineDesign(p, kOutline, kOutlineInnerPen, kPageWhite); }},
    {"boxed", "slate digits in white boxes with a grey border", DesignPage::kLight,
     [](GRImage* p) { return DrawCardDesign(p, kBoxed, kBoxedCards); }},
    {"tiles", "cream digits on navy tiles with a gold border", DesignPage::kDark,
     [](GRImage* p) { return DrawCardDesign(p, kTiles, kTileCards); }},
    {"flip", "flip-clock cards split across the middle", DesignPage::kDark,
     [](GRImage* p) { return DrawCardDesign(p, kFlip, kFlipCards); }},
    {"nixie", "glowing orange digits in nixie tubes", DesignPage::kDark,
     [](GRImage* p) { return DrawCardDesign(p, kNixie, kNixieTubes); }},
    {"matrix", "amber dot-matrix lamps on black", DesignPage::kDark,
     [](GRImage* p) { return DrawBitmapDesign(p, kMatrix); }},
    {"pixel", "retro pixel digits with a drop shadow", DesignPage::kLight,
     [](GRImage* p) { return DrawBitmapDesign(p, kPixel); }},
    {"tiny", "one-pixel font digits", DesignPage::kLight,
     [](GRImage* p) { return DrawBitmapDesign(p, kTiny); }},
};

}  // namespace

const char* DesignPageName(DesignPage page) {
  return page == DesignPage::kLight ? "light" : "dark";
}

int DigitDesignCount() { return sizeof(kDesigns) / sizeof(kDesigns[0]); }

const DigitDesign& DigitDesignAt(int index) { return kDesigns[index]; }

const DigitDesign* FindDigitDesign(const char* name) {
  for (const DigitDesign& design : kDesigns) {
    if (std::strcmp(design.name, name) == 0) return &design;
  }
  return nullptr;
}
