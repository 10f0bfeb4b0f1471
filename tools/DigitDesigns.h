// DigitDesigns: the built-in digit-set designs of tallix-digits. Each draws a complete
// digit picture of 14 cells ("0"-"9", "-", ":", "A", "P") with the gr library and gives it
// the width extension that tells the server where each cell lies.
#pragma once

#include "gr/GRImage.h"

// The application identifier and authentication code of the width extension that our
// pictures carry (the server does not look at them).
extern const char kDigitExtensionIdentifier[];  // "TALLIXDG"
extern const char kDigitExtensionAuthCode[];    // "1.0"

// One built-in design.
struct DigitDesign {
  const char* name;
  const char* summary;  // one line for people
  // Draws the whole picture into a new, empty image: storage, palette, transparency and
  // width extension.
  void (*draw)(GRImage* picture);
};

// Number of built-in designs.
int DigitDesignCount();
// The design at index 0 .. DigitDesignCount() - 1.
const DigitDesign& DigitDesignAt(int index);
// The design of that name (exact match), or null.
const DigitDesign* FindDigitDesign(const char* name);
