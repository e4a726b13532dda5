// What every module may stand on, knowing no other module: the parts below,
// each a header of its own, included here for a caller that wants them all.
//
//   failure.h failures as values: a kind, the part that failed, its text
//   file_descriptor.h
//             a descriptor that closes with its owner
//   output.h  the buffered output stream, to a descriptor or a string
//   quote.h   names and values quoted for messages as GNU tools quote them
//   charset.h names from a log shown to people in UTF-8, decoded through
//             iconv from a charset given
//   digits.h  numbers with their digits in groups of three
//   bytes.h   little-endian word loads, whatever the machine's order
#ifndef MIRSTAT_BASE_BASE_H_
#define MIRSTAT_BASE_BASE_H_

#include "base/bytes.h"
#include "base/charset.h"
#include "base/digits.h"
#include "base/failure.h"
#include "base/file_descriptor.h"
#include "base/output.h"
#include "base/quote.h"

#endif  // MIRSTAT_BASE_BASE_H_
