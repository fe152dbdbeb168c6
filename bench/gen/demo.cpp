/*
 * Turns a fixed table of seven reports and processings into MdEntryInfo records and hands them to
 * BuildMdOf with a constant picture count, metadata size and seed.
 */
#include "bench/gen/demo.h"

#include "bench/gen/dialog_text.h"
#include "bench/gen/md.h"
#include "bench/gen/words.h"

namespace gen {

Node BuildDemoMd() {
  struct Item {
    bool processing;
    const char* id;
    const char* name;
    const char* synonym;
    char letter;                     // masked field of a metadata type, 0 for none
    std::vector<uint32_t> pictures;  // offsets from the first picture number
  };
  const Item kItems[] = {
      {false, "101", "ОстаткиТоваров", "Остатки товаров на складах", 'B', {0}},
      {false, "105", "ПродажиЗаПериод", "Продажи за период", 0, {}},
      {false, "112", "КассоваяКнига", "Кассовая книга", 'O', {1, 2}},
      {false, "118", "ВедомостьПоСотрудникам", "Ведомость по сотрудникам", 0, {3}},
      {true, "203", "ЗагрузкаЦен", "Загрузка цен из файла", 0, {0}},
      {true, "207", "УдалениеПомеченных", "Удаление помеченных объектов", 'B', {}},
      {true, "215", "ПечатьЭтикеток", "Печать этикеток", 0, {}},
  };
  std::vector<MdEntryInfo> entries;
  for (const Item& item : kItems) {
    MdEntryInfo entry;
    entry.processing = item.processing;
    // The names go through Cp1251 because the metadata texts are Windows-1251; the id is plain
    // digits and needs no conversion.
    entry.meta = {item.id, Cp1251(item.name), Cp1251(item.synonym)};
    entry.metadata_letter = item.letter;
    // Offset 2 becomes 0x1F000003. The offsets in the table stay below the five pictures asked for
    // further down; a larger one would refer to a picture beyond that count.
    for (uint32_t offset : item.pictures) entry.pictures.push_back(kFirstPictureNumber + offset);
    entries.push_back(std::move(entry));
  }
  return BuildMdOf(Cp1251("Демонстрационная"), entries, /*pictures=*/5,
                   /*meta_size=*/24 * 1024, /*seed=*/7);
}

}  // namespace gen
