@echo off
rem Nightly bulletins for the Task Scheduler: runs Quillory in the board's
rem directory (where quillory.cfg is) and keeps what it printed in
rem quillory.last there. The exit code is the program's: 0 after a complete
rem run, 1 after a failure (the reason is the last line of quillory.last).
rem
rem Set BOARD to the board's directory. The program is looked for beside
rem this script; set QUILLORY to its full path if it lives elsewhere.
setlocal
set "BOARD=C:\BBS"
set "QUILLORY=%~dp0quillory.exe"

if not exist "%BOARD%\quillory.cfg" (
  echo quillory-nightly: no quillory.cfg in %BOARD% 1>&2
  exit /b 1
)
cd /d "%BOARD%"
"%QUILLORY%" > quillory.last 2>&1
exit /b %ERRORLEVEL%
