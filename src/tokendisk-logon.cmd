@echo off
rem tokendisk-logon.cmd [LOGFOLDER]
rem Runs the tokendisk.exe beside this script and prints its outcome in one
rem line; exits with 0 for "check ok!", 1 for "EnableDiskDevice!" and 2 when
rem nothing usable came back. With LOGFOLDER, it also appends the date and
rem time, the computer, the user and the outcome, apart by tabs, to
rem LOGFOLDER\COMPUTERNAME.log.
rem
rem Written around cmd's traps: no ( ) block holds a path, since a ")" in one
rem (Program Files (x86)) ends the block; no delayed expansion, which eats
rem every "!"; the program is run through "call", since for /f hands its
rem command to cmd /c, which drops the quotes of a path with parentheses;
rem no && or ||, which Wine's cmd follows whatever the command did.
setlocal EnableExtensions DisableDelayedExpansion
set "program=%~dp0tokendisk.exe"
set "logfolder=%~1"
set "tab=	"
set "status=2"
set "outcome=tokendisk.exe missing"
if not exist "%program%" goto report
rem Each line printed sets a variable of its name. Only the program's own two
rem count: the library may print lines of its own, before or after, holding
rem anything, which no if may see. (Wine's cmd runs an & after the body once,
rem after the loop.)
set "said_check ok!="
set "said_EnableDiskDevice!="
for /f "delims=" %%L in ('call "%program%" ^<nul') do set "said_%%L=1"
set "outcome=library not usable"
if "%said_check ok!%"=="1" set "status=0"
if "%said_check ok!%"=="1" set "outcome=check ok!"
if "%said_EnableDiskDevice!%"=="1" set "status=1"
if "%said_EnableDiskDevice!%"=="1" set "outcome=EnableDiskDevice!"

:report
echo %outcome%
if not defined logfolder exit /b %status%
if "%logfolder:~-1%"=="\" set "logfolder=%logfolder:~0,-1%"
rem The names come from the environment, which a user can set in his own: a "
rem in one would end a quote here and let the rest run as commands, so each
rem " is left out (an undefined name would spoil the :"= that does it).
for %%N in (COMPUTERNAME USERDOMAIN USERNAME) do if not defined %%N set "%%N=_"
set "computer=%COMPUTERNAME:"=%"
set "user=%USERDOMAIN:"=%\%USERNAME:"=%"
rem The log's name is the computer's: no \ / or : in it leads out of LOGFOLDER
rem or into a stream.
set "log_name=_%computer%"
set "log_name=%log_name:\=_%"
set "log_name=%log_name:/=_%"
set "log_name=%log_name::=_%"
set "log=%logfolder%\%log_name:~1%.log"
rem A user's or computer's name may hold & | < > ^, which echo must not see bare.
set "line=%DATE:"=% %TIME:"=%%tab%%computer%%tab%%user%%tab%%outcome%"
set "line=%line:^=^^%"
set "line=%line:&=^&%"
set "line=%line:|=^|%"
set "line=%line:<=^<%"
set "line=%line:>=^>%"
rem cmd's own message on a redirection that fails is two lines; ours is one.
call :append 2>nul
if not errorlevel 1 exit /b %status%
set "why=cannot write there"
if not exist "%logfolder%\*" set "why=no such folder"
>&2 echo tokendisk-logon.cmd: cannot append to "%log%": %why%
exit /b %status%

:append
rem mkdir would make a missing log folder, and the folders above it.
if not exist "%logfolder%\*" exit /b 1
rem Two runs at once (two users logging on) would both write at the end they
rem found, or one fail to open the file. The folder "lock", which only one
rem run at a time can make, gives them turns. One held for 1000 tries (a few
rem seconds) was left by a killed run, and is taken away once.
set "lock=%log%.lock"
rem A file of the lock's name, as where folders cannot be made: no turns.
if exist "%lock%" if not exist "%lock%\*" goto write_line
set "tries=0"
set "no_lock=0"
set "taken_away="
:take_lock
call :exit_with 0
mkdir "%lock%"
if not errorlevel 1 goto locked
set /a tries+=1
rem Only "if exist" without "\*", which opens no handle on the lock that
rem could keep its holder's rmdir from working. A lock missing just after
rem mkdir failed was given back in between; missing 100 times in a row (half
rem a second), folders cannot be made here: append without one.
if exist "%lock%" set "no_lock=0"
if not exist "%lock%" set /a no_lock+=1
if %no_lock% geq 100 goto write_line
if %tries% lss 1000 goto take_lock
if defined taken_away goto write_line
set "taken_away=1"
set "tries=0"
rmdir "%lock%"
goto take_lock

:locked
call :write_line
set "failed=%errorlevel%"
rem Given back once: a lock still there after that may be the next run's
rem already, and taking it away would let two runs write at once. One left
rem behind costs the others the wait for a killed run's lock.
rmdir "%lock%"
exit /b %failed%

:write_line
rem A redirection that fails leaves the errorlevel as it was: :write never runs.
rem It fails too while another run has the log open, as when several waiting
rem runs took a lock left behind away at once: tried again, half a second.
set "write_tries=0"
:write_again
call :exit_with 1
call :write >>"%log%"
if not errorlevel 1 exit /b 0
set /a write_tries+=1
if %write_tries% lss 100 goto write_again
exit /b 1

:write
echo %line%
exit /b 0

:exit_with
exit /b %1
