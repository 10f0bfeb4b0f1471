// ParseURL: turns a request target ("NAME|TAG=value|...") into the fields of a RequestInfo.
#pragma once

#include "request/RequestInfo.h"

// Sets the RequestInfo fields that a URL can give to their "not given" start values
// (userName, password and presetValue are left alone).
void ResetRequestInfo(RequestInfo* request);

// Parses `url` (the target less its leading "/") into record->request. True when the whole
// URL was accepted and the request can be answered; false at the first error, with its
// text in record->message.
bool ParseURL(const char* url, ParseRecord* record);
