# GMP with its C++ interface, as the target gmpxx when it is found: the
# real48 tool computes with it, and the tests hold the real arithmetic to it.
find_path(GMPXX_INCLUDE_DIR gmpxx.h)
find_library(GMPXX_LIBRARY gmpxx)
find_library(GMP_LIBRARY gmp)
if(GMPXX_INCLUDE_DIR AND GMPXX_LIBRARY AND GMP_LIBRARY)
  add_library(gmpxx INTERFACE)
  target_include_directories(gmpxx INTERFACE ${GMPXX_INCLUDE_DIR})
  target_link_libraries(gmpxx INTERFACE ${GMPXX_LIBRARY} ${GMP_LIBRARY})
endif()
