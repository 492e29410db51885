# Writes OUT, a C++ file defining NAME as the text of the file IN.
file(READ "${IN}" text)
file(WRITE "${OUT}" "#include \"app/reference.h\"\nconst char* const ${NAME} = R\"korvotext(${text})korvotext\";\n")
