# Build-time conversion of sound sources with notebake and pcmar.
#
# Each source is converted straight into the build tree (-o), so nothing
# lands beside the sources and nothing is copied. Each output depends on its
# own source and on the tool, so an edited file is converted again and
# nothing else is. Sources are read with --lenient, so that the files other
# programs write just work, and MIDI files are timed with --exact-timing, so
# that every note sounds when the music says; STRICT reads them in the plain
# layout only and times them by the table's own rules.
# Reports are left out of the build log (--quiet).
#
# The symbol of each object is its file's stem made a C identifier (every
# character other than a letter, digit or "_" becomes "_", and one that
# starts with a digit gets a leading "_"), after SYMBOL_PREFIX when given:
# 01-intro.mid gives _01_intro, and with SYMBOL_PREFIX snd_, snd_01_intro.
# HEADERS <target> also writes a C header per file, <stem>.h, into the
# build tree and puts it on the include path of <target>.
#
# REPORT <file> writes one JSON report of every file of the call (see the
# tools' --report), and MAX_BYTES <n> stops the build at a file whose
# object would take more than <n> bytes; notebake_add_sequences also takes
# MAX_VOICES <n>, the most notes a table may play at once.

# Where this file and the report script beside it lie.
set(_notebake_pcmar_dir "${CMAKE_CURRENT_LIST_DIR}")

# Converts each file of SOURCES with TOOL (an imported target) and the
# options that follow, into OUT_DIR. Sets OUT_VAR to the list of assembler
# files that will be produced.
function(_notebake_pcmar_convert OUT_VAR OUT_DIR TOOL SOURCES PREFIX HEADER_TARGET REPORT)
  set(outputs "")
  set(headers "")
  set(reports "")
  set(include_dir "${OUT_DIR}/include")
  foreach(source IN LISTS SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE source_path)
    cmake_path(GET source_path FILENAME file_name)
    cmake_path(GET source_path STEM LAST_ONLY stem)
    string(MAKE_C_IDENTIFIER "${PREFIX}${stem}" symbol)
    set(output "${OUT_DIR}/${stem}.s")
    set(produced "${output}")
    set(header_option "")
    if(HEADER_TARGET)
      set(header "${include_dir}/${stem}.h")
      list(APPEND produced "${header}")
      list(APPEND headers "${header}")
      set(header_option "--header=${header}")
    endif()
    set(report_option "")
    if(REPORT)
      # One report a file, joined into REPORT below.
      set(file_report "${OUT_DIR}/reports/${stem}.json")
      list(APPEND produced "${file_report}")
      list(APPEND reports "${file_report}")
      set(report_option "--report=${file_report}")
    endif()
    add_custom_command(
      OUTPUT ${produced}
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${OUT_DIR}" "${include_dir}" "${OUT_DIR}/reports"
      COMMAND "$<TARGET_FILE:${TOOL}>" --quiet -o "${output}" "--symbol=${symbol}" ${header_option} ${report_option}
              ${ARGN} "${source_path}"
      DEPENDS "${source_path}" ${TOOL}
      COMMENT "Converting ${file_name}"
      VERBATIM)
    list(APPEND outputs "${output}")
  endforeach()
  if(HEADER_TARGET)
    # The headers are made before any source of the target is compiled.
    string(MD5 key "${OUT_DIR}")
    set(header_target "_notebake_pcmar_headers_${key}")
    add_custom_target(${header_target} DEPENDS ${headers})
    add_dependencies(${HEADER_TARGET} ${header_target})
    target_include_directories(${HEADER_TARGET} PRIVATE "${include_dir}")
  endif()
  if(REPORT)
    cmake_path(ABSOLUTE_PATH REPORT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" OUTPUT_VARIABLE report_path)
    add_custom_command(
      OUTPUT "${report_path}"
      COMMAND "${CMAKE_COMMAND}" "-DOUTPUT=${report_path}" -P "${_notebake_pcmar_dir}/NotebakePcmarReport.cmake" --
              ${reports}
      DEPENDS ${reports} "${_notebake_pcmar_dir}/NotebakePcmarReport.cmake"
      COMMENT "Writing the report ${REPORT}"
      VERBATIM)
    # Built with everything else.
    string(MD5 key "${report_path}")
    add_custom_target(_notebake_pcmar_report_${key} ALL DEPENDS "${report_path}")
  endif()
  set(${OUT_VAR} "${outputs}" PARENT_SCOPE)
endfunction()

# The budget options of MAX_BYTES and MAX_VOICES, checked and appended to
# OPTIONS_VAR.
function(_notebake_pcmar_budgets OPTIONS_VAR CALLER)
  set(options "${${OPTIONS_VAR}}")
  foreach(budget IN ITEMS MAX_BYTES MAX_VOICES)
    if(DEFINED arg_${budget})
      if(NOT arg_${budget} MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${CALLER}: ${budget} must be a whole number, not '${arg_${budget}}'")
      endif()
      string(TOLOWER "${budget}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND options "--${option}=${arg_${budget}}")
    endif()
  endforeach()
  set(${OPTIONS_VAR} "${options}" PARENT_SCOPE)
endfunction()

# notebake_add_sequences(<out-var> [STRICT] [OUTPUT_DIR <dir>] [SYMBOL_PREFIX <prefix>]
#                        [HEADERS <target>] [REPORT <file>] [MAX_BYTES <n>] [MAX_VOICES <n>]
#                        <file.mid>...)
# Converts each MIDI file; <out-var> receives the list of .s files.
function(notebake_add_sequences OUT_VAR)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRICT" "OUTPUT_DIR;SYMBOL_PREFIX;HEADERS;REPORT;MAX_BYTES;MAX_VOICES" "")
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/sequences")
  endif()
  set(options "")
  if(NOT arg_STRICT)
    list(APPEND options "--lenient" "--exact-timing")
  endif()
  _notebake_pcmar_budgets(options notebake_add_sequences)
  _notebake_pcmar_convert(outputs "${arg_OUTPUT_DIR}" NotebakePcmar::notebake "${arg_UNPARSED_ARGUMENTS}"
                          "${arg_SYMBOL_PREFIX}" "${arg_HEADERS}" "${arg_REPORT}" ${options})
  set(${OUT_VAR} "${outputs}" PARENT_SCOPE)
endfunction()

# pcmar_add_samples(<out-var> [STRICT] [RATE_INDEX <0-3>] [LOOP <frames>] [OUTPUT_DIR <dir>]
#                   [SYMBOL_PREFIX <prefix>] [HEADERS <target>] [REPORT <file>] [MAX_BYTES <n>]
#                   [NORMALIZE] [NORMALIZE_DBFS <dbfs>] [GAIN <db>] [TRIM] [TRIM_DBFS <dbfs>]
#                   <file.wav>...)
# Converts each WAV file with the given options; <out-var> receives the
# list of .s files. NORMALIZE, GAIN and TRIM pass --normalize, --gain and
# --trim on; NORMALIZE_DBFS and TRIM_DBFS give them their level.
function(pcmar_add_samples OUT_VAR)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRICT;NORMALIZE;TRIM"
                        "RATE_INDEX;LOOP;OUTPUT_DIR;SYMBOL_PREFIX;HEADERS;REPORT;MAX_BYTES;GAIN;NORMALIZE_DBFS;TRIM_DBFS" "")
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/samples")
  endif()
  set(options "")
  if(NOT arg_STRICT)
    list(APPEND options "--lenient")
  endif()
  if(DEFINED arg_RATE_INDEX)
    if(NOT arg_RATE_INDEX MATCHES "^[0-3]$")
      message(FATAL_ERROR "pcmar_add_samples: RATE_INDEX must be 0, 1, 2 or 3, not '${arg_RATE_INDEX}'")
    endif()
    list(APPEND options "-f${arg_RATE_INDEX}")
  endif()
  if(DEFINED arg_LOOP)
    if(NOT arg_LOOP MATCHES "^-?[0-9]+$")
      message(FATAL_ERROR "pcmar_add_samples: LOOP must be a whole number, not '${arg_LOOP}'")
    endif()
    list(APPEND options "-l${arg_LOOP}")
  endif()
  _notebake_pcmar_budgets(options pcmar_add_samples)
  foreach(level IN ITEMS NORMALIZE_DBFS GAIN TRIM_DBFS)
    if(DEFINED arg_${level} AND NOT arg_${level} MATCHES "^[-+]?[0-9]+([.][0-9]+)?$")
      message(FATAL_ERROR "pcmar_add_samples: ${level} takes a number of decibels, not '${arg_${level}}'")
    endif()
  endforeach()
  if(DEFINED arg_NORMALIZE_DBFS)
    list(APPEND options "--normalize=${arg_NORMALIZE_DBFS}")
  elseif(arg_NORMALIZE)
    list(APPEND options "--normalize")
  endif()
  if(DEFINED arg_GAIN)
    list(APPEND options "--gain=${arg_GAIN}")
  endif()
  if(DEFINED arg_TRIM_DBFS)
    list(APPEND options "--trim=${arg_TRIM_DBFS}")
  elseif(arg_TRIM)
    list(APPEND options "--trim")
  endif()
  _notebake_pcmar_convert(outputs "${arg_OUTPUT_DIR}" NotebakePcmar::pcmar "${arg_UNPARSED_ARGUMENTS}"
                          "${arg_SYMBOL_PREFIX}" "${arg_HEADERS}" "${arg_REPORT}" ${options})
  set(${OUT_VAR} "${outputs}" PARENT_SCOPE)
endfunction()

# sound_bank(<out-var> NAME <symbol> [PREFIX <prefix>] [LOCK <file>] [HEADERS <target>]
#            [OUTPUT_DIR <dir>] SOUNDS <file.s>...)
# Gathers the .s files of notebake_add_sequences and pcmar_add_samples into
# one bank (see soundbank(1)): <symbol>.s, whose path <out-var> receives,
# and with HEADERS <symbol>.h on the include path of <target>. LOCK is the
# lock file of the IDs, meant to be committed: soundbank adds new sounds at
# its end when it builds.
function(sound_bank OUT_VAR)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;PREFIX;LOCK;HEADERS;OUTPUT_DIR" "SOUNDS")
  if(NOT arg_NAME OR NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "sound_bank: NAME must be a C identifier, not '${arg_NAME}'")
  endif()
  if(NOT arg_OUTPUT_DIR)
    set(arg_OUTPUT_DIR "${CMAKE_CURRENT_BINARY_DIR}/banks")
  endif()
  set(bank "${arg_OUTPUT_DIR}/${arg_NAME}.s")
  set(produced "${bank}")
  set(options "--quiet" "--symbol=${arg_NAME}" "-o" "${bank}")
  if(DEFINED arg_PREFIX)
    list(APPEND options "--prefix=${arg_PREFIX}")
  endif()
  set(depends ${arg_SOUNDS})
  if(arg_LOCK)
    cmake_path(ABSOLUTE_PATH arg_LOCK BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE lock)
    list(APPEND options "--lock=${lock}")
    if(EXISTS "${lock}")
      list(APPEND depends "${lock}")
    endif()
  endif()
  if(arg_HEADERS)
    set(header "${arg_OUTPUT_DIR}/include/${arg_NAME}.h")
    list(APPEND produced "${header}")
    list(APPEND options "--header=${header}")
  endif()
  add_custom_command(
    OUTPUT ${produced}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${arg_OUTPUT_DIR}/include"
    COMMAND NotebakePcmar::soundbank ${options} ${arg_SOUNDS}
    DEPENDS ${depends} NotebakePcmar::soundbank
    COMMENT "Gathering the sound bank ${arg_NAME}"
    VERBATIM)
  if(arg_HEADERS)
    add_custom_target(_sound_bank_${arg_NAME}_header DEPENDS "${header}")
    add_dependencies(${arg_HEADERS} _sound_bank_${arg_NAME}_header)
    target_include_directories(${arg_HEADERS} PRIVATE "${arg_OUTPUT_DIR}/include")
  endif()
  set(${OUT_VAR} "${bank}" PARENT_SCOPE)
endfunction()
