# Writes OUTPUT, a C++ file that defines container::kMinimalMetaDataBytes with
# the bytes of INPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Generated from resources/minimal_metadata.bin; do not edit.
#include <cstddef>
namespace container {
extern const unsigned char kMinimalMetaDataBytes[];
extern const std::size_t kMinimalMetaDataSize;
const unsigned char kMinimalMetaDataBytes[] = {
${bytes}
};
const std::size_t kMinimalMetaDataSize = ${size};
}  // namespace container
")
