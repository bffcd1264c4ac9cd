@echo off
rem Nightly bulletins for the Task Scheduler. Copy this script into the
rem board's folder (where quillory.cfg is): the folder it stands in is its
rem board, whatever letters the folder's name holds and wherever the task
rem starts it. It runs Quillory there, leaves everything the run and this
rem script say in quillory.last in that folder, replacing last night's, and
rem then shows it in the console window, if there is one. The exit code is
rem 0 after a complete run and 1 after any failure (the reason is the last
rem line of quillory.last).
rem
rem quillory.exe is looked for beside this script, then in the folders of
rem PATH, then in C:\Quillory. Set QUILLORY below to its full path to use
rem another one.
rem
rem quillory.last is UTF-16LE text with its byte-order mark and CR LF line
rem ends (what Notepad calls "Unicode"): Quillory itself writes what it says
rem so whenever it goes to a file. This script's own lines are ASCII alone,
rem the same in every code page. So "type quillory.last" in a console of
rem any code page and Notepad both show it as it was said.
rem
rem To keep this script elsewhere, set BOARD to the board's folder, between
rem the quotes as it is written, only with each % written twice
rem (C:\BBS 100%%). cmd reads this file in the console's code page (437 or
rem 850 in the west), not as Notepad saves it (UTF-8): a letter outside
rem ASCII in BOARD comes out as other letters (an e-acute saved as UTF-8
rem reads as two box characters), that folder is not found, and every night
rem fails. For a board folder with such letters leave BOARD empty and copy
rem the script into the folder.
rem
rem The paths are only ever used between double quotes, where cmd takes
rem & ^ ( ) as themselves, and with no delayed expansion, which would take
rem a ! in them for its own.
setlocal DisableDelayedExpansion
set "BOARD="
set "QUILLORY="

rem "\." after the folder keeps a backslash from standing before the
rem closing quote, where the C runtime would take the quote as part of the
rem name (C:\BBS\ arriving as C:\BBS" with the blank cmd leaves before the
rem redirection).
set "FOLDER=%~dp0."
set "LAST=%~dp0quillory.last"
if not defined BOARD goto find_program
set "FOLDER=%BOARD%\."
if not exist "%BOARD%\" goto no_board
set "LAST=%BOARD%\quillory.last"

:find_program
if defined QUILLORY goto check_program
set "QUILLORY=%~dp0quillory.exe"
if exist "%QUILLORY%" goto check_program
rem In PATH's folders alone ($PATH:), not in whatever folder the task
rem starts in; where gives the first, or cmd's own search where there is no
rem where (or only one that finds nothing, as Wine's).
set "QUILLORY="
for /f "delims=" %%p in ('where $PATH:quillory.exe 2^>nul') do if not defined QUILLORY set "QUILLORY=%%p"
if defined QUILLORY goto check_program
for %%p in (quillory.exe) do set "QUILLORY=%%~$PATH:p"
if defined QUILLORY goto check_program
set "QUILLORY=C:\Quillory\quillory.exe"

:check_program
if not exist "%FOLDER%\quillory.cfg" goto no_configuration
if not exist "%QUILLORY%" goto no_program
rem -C, not cd: a folder that cannot be entered is then the run's own
rem failure, with its reason, in quillory.last. A quillory.last that cannot
rem be written (another run of this script at the same time) is a failure
rem too: cmd then runs nothing and leaves the status as it was, so it is
rem set to 9 first. (Not "|| goto failed": Wine's cmd takes that branch
rem after every command.) Any status but 0 (2 for wrong arguments, Ctrl-C's
rem negative one) is a failure, 1.
call :status_9
"%QUILLORY%" -C "%FOLDER%" > "%LAST%" 2>&1
if not "%ERRORLEVEL%" == "0" goto failed
type "%LAST%"
exit /b 0

:no_board
> "%LAST%" echo quillory-nightly: the board's folder that BOARD names in this script is not there
goto failed

:no_configuration
> "%LAST%" echo quillory-nightly: no quillory.cfg in the board's folder; copy this script into the folder where quillory.cfg is, or set BOARD in it
goto failed

:no_program
> "%LAST%" echo quillory-nightly: quillory.exe is neither beside this script, nor on PATH, nor in C:\Quillory; set QUILLORY in this script
goto failed

:failed
type "%LAST%"
exit /b 1

:status_9
exit /b 9
