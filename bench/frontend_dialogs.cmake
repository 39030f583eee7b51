# The source view: a 256 KiB document set and 1,000 caret moves, beside a bare
# QScintilla editor with the same lexer. Built when the front-end is.
if(TARGET zprt_frontend)
  zprt_bench(frontend_dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/frontend_dialogs.cpp
             ${PROJECT_SOURCE_DIR}/tests/frontend/base/fake_zprt.cpp LIBS zprt_frontend)
endif()
