# Writes the built-in configuration into a C++ source as a raw string literal.
# Usage: cmake -DINPUT=zorivel.toml -DOUTPUT=builtin_config.cpp -P embed_toml.cmake
file(READ "${INPUT}" content)
set(delimiter "zv_toml")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the literal's closing sequence )${delimiter}\"")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from config/zorivel.toml at build time; edit that file instead.\n"
  "namespace zv::detail {\n"
  "extern const char builtinConfigToml[];\n"
  "const char builtinConfigToml[] = R\"${delimiter}(${content})${delimiter}\";\n"
  "}  // namespace zv::detail\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
