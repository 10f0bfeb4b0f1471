// Opening the text files an operator writes (parameter file, counter file) and the digit
// files: only regular files, and without a leading byte-order mark.
#pragma once

#include <cstdio>

// Opens path with fopen's mode when it names a regular file (after links); null otherwise
// (errno EISDIR for a directory or anything else that is not a regular file). On Linux a
// directory opens for reading, and reading it then fails or looks empty.
FILE* OpenRegularFile(const char* path, const char* mode);

// Moves past a UTF-8 byte-order mark (EF BB BF) at the start of a file just opened for
// reading; otherwise leaves the file at its start. Editors add the mark on saving.
void SkipByteOrderMark(FILE* file);
