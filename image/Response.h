// Response: what a request is answered with. The renderers make it; the server's one
// response path (server/Responder.h) sends it, logs it and closes the connection.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "gr/GRImage.h"
#include "net/HttpOutput.h"

struct Response {
  enum class Kind {
    kNone,          // no answer: the connection is closed and nothing is logged
    kImage,         // a GIF image (status 200)
    kPage,          // an HTML page (status 200)
    kUnauthorized,  // the 401 page of a realm
  };

  Kind kind = Kind::kNone;
  std::unique_ptr<GRImage> image;  // kImage
  std::string text;                // kPage: the HTML; kUnauthorized: the realm

  // The request-log status of the response.
  int Status() const { return kind == Kind::kUnauthorized ? kStatusUnauthorized : kStatusOK; }

  static Response None() { return Response(); }
  // An image; no image (a canvas that could not be allocated) is no answer.
  static Response Image(std::unique_ptr<GRImage> image) {
    if (image == nullptr) return None();
    Response r;
    r.kind = Kind::kImage;
    r.image = std::move(image);
    return r;
  }
  static Response Page(std::string html) {
    Response r;
    r.kind = Kind::kPage;
    r.text = std::move(html);
    return r;
  }
  static Response Unauthorized(const char* realm) {
    Response r;
    r.kind = Kind::kUnauthorized;
    r.text = realm;
    return r;
  }
};
