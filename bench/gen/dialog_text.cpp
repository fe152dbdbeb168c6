/*
 * Generates the text of a dialog from a list of random controls. DialogStream first collects the
 * plain controls, then inserts the masked field and the picture controls at random places, and
 * only then turns the list into text, one ControlLine each, behind a mostly fixed frame. The
 * finished text is padded and given its length prefix. Random values come from the caller's
 * generator, so adding or reordering a draw changes the output for a given seed.
 */
#include "bench/gen/dialog_text.h"

#include <cstdio>

#include "bench/gen/brace.h"
#include "bench/gen/words.h"

namespace gen {
namespace {

// Letters of masked fields that need no configuration metadata: number,
// string, date, undefined.
constexpr const char* kPlainLetters[] = {"N", "S", "D", "U"};

struct Control {
  std::string caption;
  std::string kind;  // STATIC, BMASKED, BUTTON, PICTURE, ...
  std::string formula;
  std::string identifier;
  std::string letter = "U";
  uint32_t picture = 0;
};

std::string ControlLine(const Control& control, int id, Random& random) {
  const std::string x = std::to_string(random.Between(4, 300));
  const std::string y = std::to_string(random.Between(4, 200));
  const std::string w = std::to_string(random.Between(12, 220));
  const std::string h = std::to_string(random.Between(10, 20));
  // The position in this list is the format: a value added or dropped in the middle would shift
  // the type letter away from place 15 and the picture number away from place 41. Only letter S
  // gets a nonzero length, in place 16. The last value has its inner quotes doubled already, since
  // BraceList does not escape.
  std::vector<std::string> values = {
      control.caption,
      control.kind,
      std::to_string(1342177280 + random.Between(0, 8388608)),
      x,
      y,
      w,
      h,
      "0",
      "0",
      std::to_string(id),
      "",
      control.formula,
      control.identifier,
      "-1",
      control.letter,
      std::to_string(control.letter == "S" ? random.Between(10, 100) : 0),
      "0",
      "0",
      "0",
      "0",
      "",
      "",
      "",
      "0",
      "-11",
      "0",
      "0",
      "0",
      "400",
      "0",
      "0",
      "0",
      "0",
      "0",
      "0",
      "0",
      "0",
      "MS Sans Serif",
      "-1",
      "-1",
      std::to_string(control.picture),
      Cp1251("Основной"),
      "{\"\"0\"\",\"\"0\"\"}"};
  return BraceList(values);
}

// STATIC and BMASKED own two case numbers each, which makes them more frequent than BUTTON with
// its one. Masked fields take their letter from kPlainLetters, so a dialog made only of these
// controls needs no configuration metadata.
Control PlainControl(Random& random) {
  Control control;
  switch (random.Between(0, 5)) {
    case 0:
    case 1:
      control.kind = "STATIC";
      control.caption = Caption(random);
      break;
    case 2:
    case 3:
      control.kind = "BMASKED";
      control.identifier = IdentifierName(random);
      control.letter = random.Pick(kPlainLetters);
      break;
    case 4:
      control.kind = "BUTTON";
      control.caption = Caption(random);
      control.formula = IdentifierName(random) + "()";
      break;
    default:
      control.kind = random.Chance(0.5) ? "CHECKBOX" : "COMBOBOX";
      control.identifier = IdentifierName(random);
      break;
  }
  return control;
}

}  // namespace

std::string PictureElementName(uint32_t number) {
  // Ten characters of prefix, eight digits and the zero fit well within 32; 0x1F000001 gives
  // __Picture.1f000001.
  char name[32];
  std::snprintf(name, sizeof(name), "__Picture.%08x", number);
  return name;
}

std::string DialogStream(const DialogOptions& options, Random& random) {
  std::vector<Control> controls;
  for (int i = 0; i < options.controls; ++i) controls.push_back(PlainControl(random));
  if (options.metadata_letter != 0) {
    Control masked;
    masked.kind = "BMASKED";
    masked.identifier = IdentifierName(random);
    masked.letter = std::string(1, options.metadata_letter);
    // A position equal to the size appends, so this also works on an empty list, where begin() + 0
    // is the one valid place.
    controls.insert(controls.begin() + random.Between(0, static_cast<int64_t>(controls.size())),
                    masked);
  }
  for (uint32_t picture : options.pictures) {
    Control shown;
    shown.kind = random.Chance(0.5) ? "PICTURE" : "BUTTON";
    shown.picture = picture;
    // A button showing a picture still gets a formula to call, as the plain buttons do; a PICTURE
    // control keeps it empty.
    if (shown.kind == "BUTTON") shown.formula = IdentifierName(random) + "()";
    controls.insert(controls.begin() + random.Between(0, static_cast<int64_t>(controls.size())),
                    shown);
  }

  std::string text;
  const auto add = [&text](const std::string& line) {
    text += line;
    text += kCrLf;
  };
  add("{\"Dialogs\",");
  add("{\"Frame\",");
  std::string frame = BraceList({"-11",
                                 "0",
                                 "0",
                                 "0",
                                 "400",
                                 "0",
                                 "0",
                                 "0",
                                 "204",
                                 "1",
                                 "2",
                                 "1",
                                 "34",
                                 "MS Sans Serif",
                                 std::to_string(random.Between(200, 500)),
                                 std::to_string(random.Between(100, 360)),
                                 " ",
                                 "",
                                 "",
                                 "16777216",
                                 "",
                                 "1",
                                 "1",
                                 "6",
                                 "28",
                                 "-1",
                                 "0",
                                 "16777216"});
  // The closing brace becomes a comma because the frame list goes on with the nested lists added
  // next. The line after them closes four braces in turn: the inner pair, the \"0\" list, this
  // list and \"Frame\".
  frame.back() = ',';
  add(frame);
  add("{\"0\",");
  add("{\"" + Cp1251("Основной") + "\",\"1\"}},\"0\",\"0\"}},");
  if (controls.empty()) {
    add("{\"Controls\"},");
  } else {
    add("{\"Controls\",");
    for (size_t i = 0; i < controls.size(); ++i) {
      // Control numbers follow the final order of the list, 4152 for the first and 4153 for the
      // second, whatever the order of insertion was. The last line also closes \"Controls\".
      add(ControlLine(controls[i], 4152 + static_cast<int>(i), random) +
          (i + 1 == controls.size() ? "}," : ","));
    }
  }
  add("{\"Cnt_Ver\",\"10001\"}}");
  // Readers take the text up to the first zero byte, length prefix included:
  // a length with a zero byte would hide the whole dialog. Trailing spaces,
  // as 1C itself leaves them, keep both length bytes nonzero.
  while (text.size() < 0xFFFF && ((text.size() & 0xFF) == 0 || (text.size() >> 8) == 0)) {
    // A text of 512 bytes (0x0200) grows by one space to 0x0201; one below 256 bytes grows to 257
    // (0x0101), the first length with two nonzero bytes.
    text += ' ';
  }
  return LengthPrefixed(text);
}

}  // namespace gen
