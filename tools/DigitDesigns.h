// DigitDesigns: the built-in digit-set designs of tallix-digits. Each draws a complete
// digit picture of 14 cells ("0"-"9", "-", ":", "A", "P") with the gr library and gives it
// the width extension that tells the server where each cell lies.
#pragma once

#include "common/Status.h"
#include "gr/GRImage.h"
#include "tools/DigitPicture.h"

// The kind of page a design is made for: its colours have the contrast there.
enum class DesignPage {
  kLight,
  kDark,
};

// "light" or "dark".
const char* DesignPageName(DesignPage page);

// One built-in design.
struct DigitDesign {
  const char* name;     // lower case; the server's file for it is the name upper-cased
  const char* summary;  // one line for people
  DesignPage page;
  // Draws the whole picture into a new, empty image: storage, palette, transparency and
  // width extension. Fails (kAllocateError) when the picture's storage cannot be had.
  Status (*draw)(GRImage* picture);
};

// Number of built-in designs.
int DigitDesignCount();
// The design at index 0 .. DigitDesignCount() - 1.
const DigitDesign& DigitDesignAt(int index);
// The design of that name (exact match), or null.
const DigitDesign* FindDigitDesign(const char* name);
