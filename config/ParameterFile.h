// ParameterFile: reading the parameter file (KEYWORD=value lines, [name] style sections and
// "#" comments) into the Settings and the StyleTable, walking the schema of settings
// (request/SettingSchema.h).
#pragma once

#include <climits>
#include <memory>

#include "common/Status.h"
#include "config/Settings.h"
#include "config/StyleTable.h"

// A parameter-file line is read in pieces of at most this many characters (line end
// included); each piece is handled as a line of its own.
constexpr int kParameterLineMax = 2 * PATH_MAX;

// What one parameter file gives: the settings and the styles, each built once and read-only
// afterwards.
struct Configuration {
  std::unique_ptr<const Settings> settings;
  std::unique_ptr<const StyleTable> styles;
};

// Reads the parameter file at `path` into *out.
// A file that cannot be opened as a regular file gives an error and leaves *out empty.
// Otherwise *out holds what was read: every setting the file does not give has its default,
// and every number is within its bounds (values beyond them are brought to them). A UTF-8
// byte-order mark at the start is skipped. Reading ends at the first line that is neither
// blank, a section header nor a keyword line, with a warning on stderr. A path or
// credential longer than its bound keeps its default and makes the result an error: the one
// line that tells the operator why the settings cannot be used (the first such value).
Status ReadParameterFile(const char* path, Configuration* out);
