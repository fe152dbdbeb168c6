// Russian vocabulary for names that look like those of real configurations.
// Every function returns Windows-1251 text, as it stands in the files.
#pragma once

#include <string>

#include "bench/gen/random.h"

namespace gen {

// "ОборотнаяВедомостьПоСкладам": two or three capitalised words run together.
std::string ReportName(Random& random);
std::string ProcessingName(Random& random);
// An attribute or variable name: "ДатаНачала", "ВыбСклад".
std::string IdentifierName(Random& random);
// A caption with spaces: "Период с", "Сформировать".
std::string Caption(Random& random);
// A description phrase: "Остатки товаров на складах".
std::string Phrase(Random& random);
// A configuration's name: "Торговля и склад".
std::string ConfigurationName(Random& random);

// UTF-8 source text in Windows-1251.
std::string Cp1251(const char* utf8);

}  // namespace gen
