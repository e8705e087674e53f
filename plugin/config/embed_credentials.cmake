# cmake -DIN=<credentials file> -DOUT=<generated .cpp> -P embed_credentials.cmake
# The credentials are bytes of the module, not literals of the sources.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chars "${hex}")
file(WRITE ${OUT}.tmp "// Generated from the credentials file; do not edit.\nextern const char kBuiltInCredentials[];\nconst char kBuiltInCredentials[] = {${chars} 0};\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
