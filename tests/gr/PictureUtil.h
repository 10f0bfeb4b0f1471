// Helpers for the image and drawing tests: images written and read as rows of characters, one
// character per pixel, with a legend that gives the character of each palette index.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gr/GRImage.h"

using Picture = std::vector<std::string>;

// The image as rows of characters; legend[i] stands for index i, '?' for any other index.
inline Picture PictureOf(const GRImage& image, const std::string& legend) {
  Picture rows;
  for (int y = 0; y < image.height; ++y) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
      size_t p = static_cast<size_t>(image.GetPixel(x, y));
      row += p < legend.size() ? legend[p] : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// Allocates the image to the picture's size and sets each pixel to the index of its character
// in the legend.
inline void PaintPicture(GRImage& image, const Picture& rows, const std::string& legend) {
  ASSERT_TRUE(image.Allocate(static_cast<int>(rows[0].size()), static_cast<int>(rows.size())).ok());
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      image.SetPixel(x, y, static_cast<int>(legend.find(rows[y][x])));
    }
  }
}

// Number of pixels holding index c.
inline int CountPixels(const GRImage& image, int c) {
  int n = 0;
  for (int x = 0; x < image.width; ++x) {
    for (int y = 0; y < image.height; ++y) n += image.GetPixel(x, y) == c ? 1 : 0;
  }
  return n;
}
