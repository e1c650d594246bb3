# Turns a text file into a C++ byte array, so the module carries the text without
# reading any file at run time. Hex bytes keep every character exactly as written.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from src/i18n/translations.json; do not edit.\n#include \"i18n/translation_document.hpp\"\n\nnamespace tensimo {\nnamespace {\nconst unsigned char document[] = {\n    ${bytes}0x00};\n}  // namespace\n\nstd::string_view translation_document() {\n    return {reinterpret_cast<const char*>(document), sizeof(document) - 1};\n}\n\n}  // namespace tensimo\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
