# One way to build a target with a sanitizer, for the sanitized test programs and the fuzzers:
#   address  AddressSanitizer with UBSan, any finding fatal
#   thread   ThreadSanitizer
#   fuzzer   libFuzzer with AddressSanitizer and UBSan (clang only)
function(varnel_sanitize target kind)
  if(kind STREQUAL "address")
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  elseif(kind STREQUAL "thread")
    set(flags -fsanitize=thread)
  elseif(kind STREQUAL "fuzzer")
    set(flags -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  else()
    message(FATAL_ERROR "varnel_sanitize: unknown kind ${kind}")
  endif()
  target_compile_options(${target} PRIVATE ${flags} -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE ${flags})
endfunction()
