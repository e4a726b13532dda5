# Writes the Debian changelog of the package from NEWS.
#   cmake -DNEWS=... -DOUTPUT=... -DPACKAGE=... -DVERSION=... -DDATE=YYYY-MM-DD
#         -DMAINTAINER="Name <address>" -P changelog.cmake
#
# NEWS holds a preface, then one entry per release, newest first: a heading
# "PACKAGE VERSION", followed for every older release by " (YYYY-MM-DD)",
# then the entry's lines, each indented as in a Debian changelog
# ("  * ..." and its continuation lines). The newest entry must be VERSION,
# and it takes DATE. Each entry becomes
#
#   PACKAGE (VERSION) unstable; urgency=medium
#
#     * ...
#
#    -- MAINTAINER  Tue, 22 Dec 2026 00:00:00 +0000
cmake_minimum_required(VERSION 3.20)

foreach(variable NEWS OUTPUT PACKAGE VERSION DATE MAINTAINER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "changelog.cmake: ${variable} is not set")
  endif()
endforeach()

# The RFC 5322 date of a YYYY-MM-DD day, at midnight UTC. The weekday comes
# from the day's number since 1970-01-01, a Thursday.
function(rfc5322_date day out)
  if(NOT day MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "${NEWS}: \"${day}\" is not a date of the form YYYY-MM-DD")
  endif()
  # A leading 1 keeps math() from reading 08 and 09 as octal.
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR mday "1${CMAKE_MATCH_3} - 100")
  if(month LESS 1 OR month GREATER 12 OR mday LESS 1 OR mday GREATER 31)
    message(FATAL_ERROR "${NEWS}: \"${day}\" is not a date")
  endif()
  # Days from the civil date, with March as the first month of the year.
  if(month LESS_EQUAL 2)
    math(EXPR year_from_march "${year} - 1")
    math(EXPR month_from_march "${month} + 9")
  else()
    set(year_from_march ${year})
    math(EXPR month_from_march "${month} - 3")
  endif()
  math(EXPR era "${year_from_march} / 400")
  math(EXPR year_of_era "${year_from_march} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month_from_march} + 2) / 5 + ${mday} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR weekday "(${days} % 7 + 11) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${out} "${weekday_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# One list element per line; a ";" in the text would split a line, so it
# travels as the byte 0x01 until the line is read.
file(READ ${NEWS} text)
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(changelog "")
set(body "")
set(entry_version "")

# Closes the entry that is being read, if any.
macro(finish_entry)
  if(NOT entry_version STREQUAL "")
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "" body "${body}")
    if(body STREQUAL "")
      message(FATAL_ERROR "${NEWS}: the entry of ${entry_version} says nothing")
    endif()
    rfc5322_date(${entry_date} stamp)
    string(APPEND changelog "${PACKAGE} (${entry_version}) unstable; urgency=medium\n\n${body}\n\n"
                            " -- ${MAINTAINER}  ${stamp}\n\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  string(REPLACE "${semicolon}" ";" line "${line}")
  if(line MATCHES "^${PACKAGE} ([0-9][0-9A-Za-z.+~-]*)( \\(([0-9-]+)\\))?$")
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_3}")
    finish_entry()
    if(changelog STREQUAL "")
      if(NOT version STREQUAL VERSION)
        message(FATAL_ERROR "${NEWS}: its newest entry is ${version}, not the release ${VERSION}")
      endif()
      if(NOT date STREQUAL "")
        message(FATAL_ERROR "${NEWS}: the entry of the release being made takes its date from CMakeLists.txt")
      endif()
      set(date "${DATE}")
    elseif(date STREQUAL "")
      message(FATAL_ERROR "${NEWS}: the entry of ${version} has no date")
    endif()
    set(entry_version "${version}")
    set(entry_date "${date}")
    set(body "")
  elseif(NOT entry_version STREQUAL "")
    if(NOT line STREQUAL "" AND NOT line MATCHES "^  [^ ]|^    ")
      message(FATAL_ERROR "${NEWS}: in the entry of ${entry_version}, a line not indented as \"  * ...\": ${line}")
    endif()
    string(APPEND body "${line}\n")
  endif()
endforeach()
finish_entry()
if(changelog STREQUAL "")
  message(FATAL_ERROR "${NEWS}: no entry \"${PACKAGE} ${VERSION}\"")
endif()
string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
file(WRITE ${OUTPUT} "${changelog}")
