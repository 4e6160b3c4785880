# Assembles the caption fonts folder, build/bin/fonts, from Debian's font
# packages and the npm font packages in node_modules (scripts/setup.sh
# installs both) with scripts/collect_fonts.py. The folder is rebuilt only
# when the script or one of the font files it reads changes.

find_package(Python3 COMPONENTS Interpreter REQUIRED)

# The script needs fontTools (Debian's python3-fonttools). The Python found
# first may be another installation without it; Debian's own then serves.
set(KAVRI_FONTS_PYTHON "")
foreach(candidate IN ITEMS ${Python3_EXECUTABLE} /usr/bin/python3)
  if(EXISTS ${candidate})
    execute_process(COMMAND ${candidate} -c "import fontTools.ttLib, fontTools.merge"
                    RESULT_VARIABLE kavri_fonttools_missing OUTPUT_QUIET ERROR_QUIET)
    if(kavri_fonttools_missing EQUAL 0)
      set(KAVRI_FONTS_PYTHON ${candidate})
      break()
    endif()
  endif()
endforeach()
if(NOT KAVRI_FONTS_PYTHON)
  message(FATAL_ERROR "The caption fonts need the Python module fontTools: install Debian's "
                      "python3-fonttools (scripts/setup.sh does).")
endif()

set(KAVRI_FONTS_DIR ${CMAKE_BINARY_DIR}/bin/fonts)
set(KAVRI_FONTS_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/collect_fonts.py)

add_custom_command(
  OUTPUT ${KAVRI_FONTS_DIR}/licenses/README.txt
  COMMAND ${KAVRI_FONTS_PYTHON} ${KAVRI_FONTS_SCRIPT} ${KAVRI_FONTS_DIR}
          --node-modules ${CMAKE_SOURCE_DIR}/node_modules
          --depfile ${CMAKE_BINARY_DIR}/caption_fonts.d
  DEPENDS ${KAVRI_FONTS_SCRIPT}
  DEPFILE ${CMAKE_BINARY_DIR}/caption_fonts.d
  COMMENT "Collecting the caption fonts into bin/fonts"
  VERBATIM)
add_custom_target(kavri_fonts ALL DEPENDS ${KAVRI_FONTS_DIR}/licenses/README.txt)

if(KAVRI_TESTS)
  enable_testing()
  add_test(NAME caption_fonts
           COMMAND ${KAVRI_FONTS_PYTHON} ${CMAKE_SOURCE_DIR}/tests/fonts/check_caption_fonts.py
                   ${KAVRI_FONTS_DIR})
endif()
