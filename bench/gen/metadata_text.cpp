/*
 * Builds a metadata text as head, padding and tail, and joins them only at the end, because the
 * padding is sized from the length of the other two. Braces opened on one line are often closed
 * several lines later, so a line cannot be moved or dropped by itself. The CRC value is drawn from
 * the random source before the catalogues are, and changing that order changes every generated
 * catalogue for a given seed.
 */
#include "bench/gen/metadata_text.h"

#include "bench/gen/brace.h"
#include "bench/gen/words.h"

namespace gen {
namespace {

void AddLine(std::string& text, std::string_view line) {
  text += line;
  text += kCrLf;
}

// {"ReportList",  entry lines  ...}},  or {"ReportList"}, when empty.
void AddEntrySection(std::string& text, const char* tag, const std::vector<MetaEntry>& entries) {
  if (entries.empty()) {
    AddLine(text, std::string("{\"") + tag + "\"},");
    return;
  }
  AddLine(text, std::string("{\"") + tag + "\",");
  for (size_t i = 0; i < entries.size(); ++i) {
    const MetaEntry& entry = entries[i];
    std::string line = BraceList({entry.id, entry.name, entry.synonym, ""});
    // BraceList closes the entry itself; the extra brace on the last line closes the section, so
    // two entries end in "}," and "}},".
    line += i + 1 == entries.size() ? "}," : ",";
    AddLine(text, line);
  }
}

// One catalogue (SbCnts item) with its attributes and forms: a few hundred
// bytes to a few kilobytes, the bulk of a real metadata text.
std::string CatalogueBlock(uint64_t& next_id, Random& random) {
  std::string block;
  // The elements of a braced list are evaluated left to right, so ids and random draws fall in a
  // fixed order and the same seed repeats the same text.
  const auto id = [&next_id] { return std::to_string(next_id++); };
  // The header line opens the item's list: its closing brace comes last.
  std::string header = BraceList({id(), ReportName(random), "", Phrase(random), "0", "8", "1", "1",
                                  "2", "50", "1", "1", "5", "0", "0", "0", "1", "1"});
  header.back() = ',';
  AddLine(block, header);
  AddLine(block, "{\"Params\",");
  const int params = static_cast<int>(random.Between(1, 12));
  for (int i = 0; i < params; ++i) {
    static constexpr const char* kLetters[] = {"S", "N", "D", "B", "U", "E", "O"};
    std::string line = BraceList({id(), IdentifierName(random), "", Phrase(random),
                                  random.Pick(kLetters), std::to_string(random.Between(0, 100)),
                                  "0", "0", "0", "0", "0", "1", "0", "0", "1", "0", "0"});
    line += i + 1 == params ? "}," : ",";
    AddLine(block, line);
  }
  AddLine(block, "{\"Form\",");
  AddLine(block, BraceList({id(), Cp1251("ФормаЭлемента"), "", ""}) + ",");
  // The two added braces close the form list and then the item opened by the header. No comma
  // follows: MetadataStream adds it when another block comes.
  AddLine(block, BraceList({id(), Cp1251("ФормаСписка"), "", ""}) + "}}");
  return block;
}

}  // namespace

std::string MetadataStream(const MetadataOptions& options, Random& random) {
  std::string head;
  AddLine(head, "{");
  AddLine(
      head,
      BraceList({"MainDataContDef", std::to_string(options.first_free_id), "10011", "7120"}) + ",");
  AddLine(head, "{\"TaskItem\",");
  AddLine(head,
          BraceList({"1", options.configuration_name, "", "", "", "1", "0", "0", "1", "0"}) + "},");
  AddLine(head, "{\"GenJrnlFldDef\"},");
  AddLine(head, "{\"DocSelRefObj\"},");
  AddLine(head, "{\"DocNumDef\"},");
  AddLine(head, "{\"Consts\"},");

  std::string tail;
  AddLine(tail, "{\"Registers\"},");
  AddLine(tail, "{\"Documents\"},");
  AddLine(tail, "{\"Journalisters\"},");
  AddLine(tail, "{\"EnumList\"},");
  AddEntrySection(tail, "ReportList", options.reports);
  AddLine(tail, "{\"CJ\"},");
  AddLine(tail, "{\"Calendars\",");
  AddLine(tail, "{\"HolidaysDef\",");
  AddLine(tail, "{\"11\",\"\",\"\",\"\"}}},");
  AddLine(tail, "{\"Algorithms\"},");
  AddLine(tail, "{\"RecalcRules\"},");
  AddEntrySection(tail, "CalcVars", options.processings);
  AddLine(tail, "{\"Groups\"},");
  AddLine(tail, "{\"Document Streams\"},");
  AddLine(tail, "{\"Buh\"},");
  AddLine(tail, "{\"CRC\",\"" + std::to_string(random.Next() % 4294967296ull) + "\"}}");

  // The padding: catalogues in SbCnts until the stream reaches its size.
  std::string padding;
  const size_t fixed = head.size() + tail.size() + 8;
  uint64_t next_id = options.first_free_id;
  if (options.target_size > fixed) {
    std::string blocks;
    // Blocks are added whole, so the target is a threshold and not a cap: with fixed at 1000 and a
    // target of 5000, another block is added while they hold fewer than 3984 bytes, and the last
    // may run past it.
    while (fixed + blocks.size() + 16 < options.target_size) {
      if (!blocks.empty()) {
        // The comma goes in front of the previous block's line end, so that it follows the closing
        // braces on their own line.
        blocks.insert(blocks.size() - kCrLf.size(), ",");
      }
      blocks += CatalogueBlock(next_id, random);
    }
    padding = "{\"SbCnts\"," + std::string(kCrLf) + blocks;
    padding.insert(padding.size() - kCrLf.size(), "},");
  } else {
    AddLine(padding, "{\"SbCnts\"},");
  }
  // The prefix is made from the text alone, so the optional zero byte after it is not counted.
  std::string bytes = LengthPrefixed(head + padding + tail);
  if (options.trailing_zero) bytes += '\0';
  return bytes;
}

}  // namespace gen
