// What the programs need to know of a dialog ("Dialog Stream"): whether it
// uses a field typed by configuration metadata, and which pictures it refers
// to. Byte-exact, case-sensitive substring tests on each whole element of
// the dialog (container/dialog_elements.h), as if the element were one line.
//
// The routines take the stream's content, or its text up to the first zero
// byte; the length prefix in front is not part of the dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace container {

// The element that makes a dialog need the configuration's metadata.
struct MetadataBinding {
  bool bound = false;
  // The control's identifier: the variable the masked field edits, such as
  // ВыбХС. It is value 13 of a control (whose value 1 is its caption and
  // value 2 its kind "BMASKED"), and value 8 of a table column (whose kind
  // is value 4). Windows-1251, quotes removed. Empty when not bound.
  std::string element_name;
  // The letter of the first type marker found (A, C, K, P, E, B, O or T,
  // tested in that order), or 0 when not bound.
  char type_letter = 0;
};

// The first element that holds "BMASKED" (with its quotes) and one of the
// type markers ,"A", ,"C", ,"K", ,"P", ,"E", ,"B", ,"O", ,"T", anywhere.
MetadataBinding FindMetadataBinding(std::string_view dialog);

// FindMetadataBinding(dialog).bound.
bool NeedsMetadata(std::string_view dialog);

// "__Picture." + 8 upper-case hex digits, one per element that refers to a
// picture, in element order. The picture number is the element's 41st piece
// when the element is cut at every `",` (or its last piece, of fewer).
std::vector<std::string> ReferencedPictures(std::string_view dialog);

// True when every character is one of 0123456789 (so also for "").
bool IsAllDigits(std::string_view text);

}  // namespace container
