# For each program of the build, NAME_puts: the same sources in a second
# image, with put_trace.cpp and the linker's wrappers around the run time's
# calls that it names, so that the end-to-end tests learn the program's puts,
# lines, checks and end from the program itself.
set(put_trace_wrapped
  _ZN7runtime8platform11writeHandleEtPKct
  _ZN7runtime11writeStringERNS_11TextChannelEPKchs
  _ZN7runtime12writeBooleanERNS_11TextChannelEhs
  _ZN7runtime12writeIntegerERNS_11TextChannelEis
  _ZN7runtime9writeRealERNS_11TextChannelENS_6Real48Ess
  _ZN7runtime13putCharactersERNS_11TextChannelEPKct
  _ZN7runtime9putBlanksERNS_11TextChannelEt
  _ZN7runtime9writeLineERNS_11TextChannelE
  _ZN7runtime7checkIoEv
  _ZN7runtime4haltEt)
list(TRANSFORM put_trace_wrapped PREPEND "-Wl,--wrap=" OUTPUT_VARIABLE put_trace_options)
foreach(program IN LISTS RUNTIME_PROGRAMS)
  get_target_property(sources ${program} SOURCES)
  get_target_property(folder ${program} SOURCE_DIR)
  list(TRANSFORM sources PREPEND "${folder}/")
  runtime_add_program(${program}_puts ${sources} ${PROJECT_SOURCE_DIR}/tests/programs/put_trace.cpp)
  target_link_libraries(${program}_puts PRIVATE runtime_project_options)
  target_link_options(${program}_puts PRIVATE ${put_trace_options})
endforeach()
