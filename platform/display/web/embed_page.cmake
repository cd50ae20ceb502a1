# Writes OUTPUT, a source file whose PageText() returns the bytes of PAGE.
file(READ ${PAGE} bytes HEX)
string(LENGTH "${bytes}" length)
math(EXPR length "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE ${OUTPUT}
    "// Generated from page.html by embed_page.cmake.\n"
    "#include \"display/web/web_content.h\"\n\n"
    "namespace platform::display::web {\n\n"
    "namespace {\nconst unsigned char Page[] = {${bytes}};\n}\n\n"
    "std::string_view PageText() {\n    return {reinterpret_cast<const char*>(Page), ${length}};\n}\n\n"
    "} // namespace platform::display::web\n")
