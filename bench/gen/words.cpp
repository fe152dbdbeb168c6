/*
 * Draws names and phrases from fixed word tables. The tables are UTF-8 literals, and each word
 * goes through Cp1251 as it is picked, so callers get one byte per letter. Picks are taken modulo
 * the table size from the caller's random source: adding or removing a word changes what the same
 * seed produces, and a change in the number of draws shifts everything generated after it. Nothing
 * keeps results distinct, so a caller that needs unique names has to check for repeats.
 */
#include "bench/gen/words.h"

#include "container/text.h"

namespace gen {
namespace {

// Heads and tails are joined without a separator, so each word carries its own capital and holds
// no space. 27 heads and 30 tails give 810 names of two words.
constexpr const char* kReportHeads[] = {
    "Оборотная", "Сводная",  "Ведомость", "Анализ",   "Отчет",     "Реестр",   "Книга",
    "Карточка",  "Журнал",   "Справка",   "Расчет",   "Итоги",     "Остатки",  "Движение",
    "Продажи",   "Выручка",  "Прайс",     "Шахматка", "Акт",       "Сверка",   "Рейтинг",
    "Валовая",   "Кассовая", "Платежный", "Табель",   "Расчетная", "Налоговый"};
constexpr const char* kReportTails[] = {"Товаров",        "ПоСкладам",       "Контрагентов",
                                        "Взаиморасчетов", "Кассы",           "Банка",
                                        "Продаж",         "Покупок",         "Заказов",
                                        "Поставщиков",    "Покупателей",     "Сотрудников",
                                        "Начислений",     "Удержаний",       "НДС",
                                        "Прибыли",        "Себестоимости",   "Денег",
                                        "ПоСчету",        "Документов",      "Цен",
                                        "Партий",         "Отгрузок",        "Долгов",
                                        "Материалов",     "ОсновныхСредств", "Зарплаты",
                                        "Отпусков",       "Подотчета",       "Услуг"};
// Joined in the same way as the report words: 18 heads and 18 tails give 324 names of two words.
constexpr const char* kProcessingHeads[] = {
    "Загрузка",   "Выгрузка",      "Обработка", "Перепроведение", "Удаление", "Групповая",
    "Печать",     "Обмен",         "Проверка",  "Настройка",      "Замена",   "Заполнение",
    "Переброска", "Корректировка", "Свертка",   "Поиск",          "Перенос",  "Регистрация"};
constexpr const char* kProcessingTails[] = {
    "Данных",       "Документов", "Помеченных",   "Этикеток",      "Цен",       "Реквизитов",
    "Справочников", "Остатков",   "Банка",        "Клиента",       "Накладных", "Кодов",
    "Базы",         "Счетов",     "Номенклатуры", "Пользователей", "Прав",      "Дублей"};
constexpr const char* kIdentifiers[] = {
    "ДатаНачала",    "ДатаКонца",    "ВыбСклад",          "ВыбФирма",      "ВыбКонтрагент",
    "ВыбТовар",      "ВидОтчета",    "Детализация",       "ФлагИтоги",     "ВыбПериод",
    "ТекущийСчет",   "ВыбВалюта",    "Организация",       "Ответственный", "ВыбДоговор",
    "Подразделение", "ВыбСотрудник", "ПризнакСортировки", "ФормаВывода",   "КолКопий",
    "НомерДок",      "Сумма",        "Количество",        "Цена",          "Комментарий"};
// Used whole and never joined, so spaces are allowed here, unlike in the identifiers above.
constexpr const char* kCaptions[] = {
    "Период с",     "по",          "Склад",     "Фирма",      "Контрагент", "Товар",
    "Сформировать", "Закрыть",     "Настройка", "Показать",   "Вид отчета", "Детализация",
    "Итоги",        "Группировка", "Валюта",    "Договор",    "Выполнить",  "Отмена",
    "Печать",       "Обновить",    "Отбор",     "Сортировка", "Сотрудник",  "Подразделение",
    "Комментарий",  "Количество",  "Сумма",     "Цена",       "Основной",   "Дополнительно"};
// All in lower case, because Phrase capitalises the first letter itself. None starts with ё, which
// Windows-1251 keeps outside the range that Phrase shifts.
constexpr const char* kPhraseWords[] = {
    "остатки",    "товаров",        "на",           "складах", "по",      "контрагентам",
    "движение",   "денежных",       "средств",      "за",      "период",  "расчеты",
    "с",          "поставщиками",   "покупателями", "сводные", "данные",  "учета",
    "налогового", "бухгалтерского", "продаж",       "и",       "закупок", "в",
    "разрезе",    "документов",     "анализ",       "цен"};
constexpr const char* kConfigurations[] = {
    "Торговля и склад",    "Бухгалтерский учет",      "Зарплата и кадры", "Комплексная",
    "Производство+Услуги", "Бухгалтерия для Украины", "Расчет",           "Оперативный учет"};

// The tables arrive as pointers, so their sizes must be passed along. The picks are separate
// statements, which fixes the order of the draws.
std::string Join(Random& random, const char* const* heads, size_t head_count,
                 const char* const* tails, size_t tail_count) {
  std::string name = Cp1251(heads[random.Next() % head_count]);
  name += Cp1251(tails[random.Next() % tail_count]);
  // About a third of the names get another tail, which may repeat the one before it. The chance
  // itself costs a draw, so a name takes three draws or four.
  if (random.Chance(0.35)) name += Cp1251(tails[random.Next() % tail_count]);
  return name;
}

}  // namespace

std::string Cp1251(const char* utf8) { return container::Utf8ToCp1251(utf8); }

std::string ReportName(Random& random) {
  return Join(random, kReportHeads, std::size(kReportHeads), kReportTails, std::size(kReportTails));
}

std::string ProcessingName(Random& random) {
  return Join(random, kProcessingHeads, std::size(kProcessingHeads), kProcessingTails,
              std::size(kProcessingTails));
}

// Pick reads the table's size from its type, so a longer table needs no change here.
std::string IdentifierName(Random& random) { return Cp1251(random.Pick(kIdentifiers)); }

std::string Caption(Random& random) { return Cp1251(random.Pick(kCaptions)); }

// Words are picked independently, so they may repeat and need not make a sentence. There are at
// least two, so the first byte read below exists.
std::string Phrase(Random& random) {
  std::string phrase;
  const int words = static_cast<int>(random.Between(2, 6));
  for (int i = 0; i < words; ++i) {
    if (i > 0) phrase += ' ';
    phrase += Cp1251(random.Pick(kPhraseWords));
  }
  // Windows-1251 puts а..я at 0xE0..0xFF and А..Я 0x20 below them.
  const unsigned char first = static_cast<unsigned char>(phrase[0]);
  // This works on the converted text, where a letter is one byte: "остатки" starts with 0xEE,
  // which becomes 0xCE, "О".
  if (first >= 0xE0) phrase[0] = static_cast<char>(first - 0x20);
  return phrase;
}

std::string ConfigurationName(Random& random) { return Cp1251(random.Pick(kConfigurations)); }

}  // namespace gen
