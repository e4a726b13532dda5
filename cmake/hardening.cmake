# The hardening that Debian's dpkg-buildflags gives its packages
# (hardening=+all): stack protector, fortified libc calls, stack clash and
# control-flow protection, a position-independent executable, and
# relocations made read-only and bound at start. Each flag only where the
# compiler has it (-fcf-protection is x86's); _FORTIFY_SOURCE only in an
# optimized build, where it works.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(hardening_flags -fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "MIRSTAT_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    list(APPEND hardening_flags ${flag})
  endif()
endforeach()
add_compile_options(${hardening_flags})
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
