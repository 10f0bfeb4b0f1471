// SettingsDump: the settings and the styles in use as the verbose start-up prints them.
#pragma once

#include <cstdio>

struct Settings;
class StyleTable;

// Prints the settings and the styles in use, one line each, walking the schema
// (request/SettingSchema.h): the rows with a dump label in their order, the password masked.
// The proxies and the no-cache headers have a line only when they are set, STORE and
// STOREKEY only with a shared store, so the dump of a file without them is the same as
// without those settings.
void DumpSettings(const Settings& settings, const StyleTable& styles, FILE* out = stderr);
