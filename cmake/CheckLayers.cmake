# Fails when a source file includes a header of a layer above its own (docs/layers.md).
# Run by the build (target rudu_layer_check) as: cmake -DSOURCE_DIR=<tree> -P CheckLayers.cmake
#
cmake_policy(VERSION 3.25)

# Layers, lowest first: platform (run-time layer), protocol, records, services, application (app,
# measure, limits, calibration, setup). The Qt front end (platform/qt) sees only the run-time layer; the
# simulator (sim) sees only itself and the BCD codec; the test archive (archive) only itself; the
# report writer (platform/qt/report) only the run-time layer.

# The layer of a file or include path by its first folder; "" for a path outside every layer.
function(layer_of path out)
  if(path STREQUAL "app/CommandLine.cpp")  # main(): puts the front end and the program together
    set(${out} "program" PARENT_SCOPE)
  elseif(path MATCHES "^platform/qt/report/")  # the report writer: drawing only, no widgets
    set(${out} "report" PARENT_SCOPE)
  elseif(path MATCHES "^platform/qt/")
    set(${out} "frontend" PARENT_SCOPE)
  elseif(path MATCHES "^platform/")
    set(${out} "platform" PARENT_SCOPE)
  elseif(path MATCHES "^protocol/")
    set(${out} "protocol" PARENT_SCOPE)
  elseif(path MATCHES "^records/")
    set(${out} "records" PARENT_SCOPE)
  elseif(path MATCHES "^services/")
    set(${out} "services" PARENT_SCOPE)
  elseif(path MATCHES "^(app|measure|limits|calibration|setup)/")
    set(${out} "application" PARENT_SCOPE)
  elseif(path MATCHES "^archive/")
    set(${out} "archive" PARENT_SCOPE)
  elseif(path MATCHES "^sim/")
    set(${out} "simulator" PARENT_SCOPE)
  elseif(path STREQUAL "Strandline.h")  # constants generated from the resource file
    set(${out} "application" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The layers each layer may include.
set(ALLOWED_platform platform)
set(ALLOWED_frontend platform frontend)
set(ALLOWED_report platform report)
set(ALLOWED_protocol platform protocol)
set(ALLOWED_records platform protocol records)
set(ALLOWED_services platform protocol records services)
set(ALLOWED_application platform protocol records services application archive)
set(ALLOWED_archive archive)
set(ALLOWED_simulator simulator)
set(ALLOWED_program platform frontend report protocol records services application archive)

# Includes allowed across the layers, written down in docs/layers.md: only the simulator's use of
# the protocol's BCD codec, sideways. A new entry here needs a line in docs/layers.md; the better
# fix is nearly always to move the declaration down or to pass a callback from above.
set(EXCEPTIONS
  "simulator:protocol/Bcd.h")

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp"
  "${SOURCE_DIR}/protocol/*.h" "${SOURCE_DIR}/protocol/*.cpp"
  "${SOURCE_DIR}/records/*.h" "${SOURCE_DIR}/records/*.cpp"
  "${SOURCE_DIR}/services/*.h" "${SOURCE_DIR}/services/*.cpp"
  "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp"
  "${SOURCE_DIR}/measure/*.h" "${SOURCE_DIR}/measure/*.cpp"
  "${SOURCE_DIR}/limits/*.h" "${SOURCE_DIR}/limits/*.cpp"
  "${SOURCE_DIR}/calibration/*.h" "${SOURCE_DIR}/calibration/*.cpp"
  "${SOURCE_DIR}/setup/*.h" "${SOURCE_DIR}/setup/*.cpp"
  "${SOURCE_DIR}/archive/*.h" "${SOURCE_DIR}/archive/*.cpp"
  "${SOURCE_DIR}/sim/*.h" "${SOURCE_DIR}/sim/*.cpp")

set(violations "")
foreach(file IN LISTS files)
  layer_of("${file}" from)
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
    layer_of("${included}" to)
    if(to STREQUAL "")  # a header beside the file, or one outside the layers
      continue()
    endif()
    if(to IN_LIST ALLOWED_${from} OR "${from}:${included}" IN_LIST EXCEPTIONS)
      continue()
    endif()
    string(APPEND violations "  ${file} (${from}) includes ${included} (${to})\n")
  endforeach()
endforeach()

if(NOT violations STREQUAL "")
  message(FATAL_ERROR "Upward includes across the layers (see docs/layers.md):\n${violations}"
    "A lower layer must not depend on a higher one: move the declaration down, or pass a "
    "callback from the higher layer.")
endif()
