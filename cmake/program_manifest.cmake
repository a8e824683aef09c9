# pk_program_manifest(TARGET): embeds cmake/manifest/program.manifest as the program's own
# manifest (common controls 6, per-monitor DPI awareness v2 with the system-aware fallback,
# the supported Windows versions, asInvoker).
function(pk_program_manifest target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/manifest/program.rc)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/cmake/manifest/program.rc PROPERTIES
    OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/manifest/program.manifest
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/cmake/manifest)
endfunction()
