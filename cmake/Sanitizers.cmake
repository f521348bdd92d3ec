# Sanitizers apply to every target of ours, the simulated driver included, so
# that both sides of the driver boundary are instrumented.
if(COS_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(COS_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT COS_SANITIZER STREQUAL "")
  message(FATAL_ERROR "COS_SANITIZER must be empty, 'address' or 'thread'")
endif()
