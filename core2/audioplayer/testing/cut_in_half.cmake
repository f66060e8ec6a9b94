# cmake -DFILE=<file> -DOUTPUT=<copy> -P cut_in_half.cmake
# Writes the first half of FILE (followed through links) to OUTPUT: a copy
# of a library cut short, as an interrupted copy or a full disk leaves it.
get_filename_component(real "${FILE}" REALPATH)
file(SIZE "${real}" size)
math(EXPR half "${size} / 2")
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND head -c ${half} "${real}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot cut ${real} into ${OUTPUT}")
endif()
