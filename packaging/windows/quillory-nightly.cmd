@echo off
rem Nightly bulletins for the Task Scheduler: runs Quillory in the board's
rem folder (where quillory.cfg is). Everything the run and this script say
rem goes to quillory.last in that folder, and is then shown in the console
rem window, if there is one. The exit code is 0 after a complete run and 1
rem after any failure (the reason is the last line of quillory.last).
rem
rem Set BOARD to the board's folder, between the quotes as it is written
rem (blanks, & ^ ( ) and ! need nothing more), only with each % written
rem twice (C:\BBS 100%%). The program is looked for beside this script; set
rem QUILLORY to its full path if it lives elsewhere.
rem
rem The paths are only ever used between double quotes, where cmd takes
rem & ^ ( ) as themselves, and with no delayed expansion, which would take
rem a ! in them for its own.
setlocal DisableDelayedExpansion
set "BOARD=C:\BBS"
set "QUILLORY=%~dp0quillory.exe"
set "SCRIPT=%~f0"
set "LAST=%BOARD%\quillory.last"

if not exist "%BOARD%\" goto no_board
if not exist "%BOARD%\quillory.cfg" goto no_configuration
if not exist "%QUILLORY%" goto no_program
rem -C, not cd: a folder that cannot be entered is then the run's own
rem failure, with its reason, in quillory.last. "\." after the folder keeps
rem a backslash from standing before the closing quote, where the C
rem runtime would take the quote as part of the name (C:\BBS\ arriving as
rem C:\BBS" with the blank cmd leaves before the redirection).
"%QUILLORY%" -C "%BOARD%\." > "%LAST%" 2>&1
rem Any status but 0 (2 for wrong arguments, Ctrl-C's) is a failure, 1.
if not "%ERRORLEVEL%" == "0" goto failed
type "%LAST%"
exit /b 0

:no_board
rem quillory.last goes beside the script instead.
set "LAST=%~dp0quillory.last"
> "%LAST%" echo quillory-nightly: the board's folder "%BOARD%" is not there; set BOARD in "%SCRIPT%"
goto failed

:no_configuration
> "%LAST%" echo quillory-nightly: no quillory.cfg in "%BOARD%"
goto failed

:no_program
> "%LAST%" echo quillory-nightly: the program "%QUILLORY%" is not there; set QUILLORY in "%SCRIPT%"
goto failed

:failed
type "%LAST%"
exit /b 1
