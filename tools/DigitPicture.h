// DigitPicture: the parts that every built-in design shares: the cell layout of a picture,
// its transparent or solid background, and the width extension that tells the server where
// each cell lies.
#pragma once

#include <cstdint>

#include "common/Status.h"
#include "config/DigitSet.h"
#include "gr/GRImage.h"
#include "tools/GlyphPainter.h"

// The application identifier and authentication code of the width extension that our
// pictures carry (the server does not look at them).
extern const char kDigitExtensionIdentifier[];  // "TALLIXDG"
extern const char kDigitExtensionAuthCode[];    // "1.0"

// The sum of the 14 cell widths: the width of the picture.
int TotalWidth(const int16_t* widths);
// The first column of cell `cell`.
int CellLeft(const int16_t* widths, int cell);

// Gives picture the storage for the cells side by side, every pixel palette slot 0; fails
// as GRImage::Allocate does.
Status StartPicture(GRImage* picture, const int16_t* widths, int height);

// Makes `page` the transparent background. Called before any other colour is taken, so it
// gets slot 0, which every pixel of the new picture holds. `page` is the colour of the
// pages the design is made for: edges blended into the background are blended with it,
// and viewers that ignore transparency show it.
void UseTransparentBackground(GRImage* picture, Rgb page);

// Fills the whole picture with one opaque colour. Called before any other colour is taken.
void UseSolidBackground(GRImage* picture, Rgb background);

// Gives picture the width extension of the 14 cell widths.
void AttachWidths(GRImage* picture, const int16_t* widths);
