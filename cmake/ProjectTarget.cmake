# Settings every target of ours shares: warnings are errors.
function(cos_project_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
