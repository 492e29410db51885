// Every builtin routine: pops its arguments (argCount of them), pushes one result.
// One routine per alias group; the table in registry.cpp maps names to routines.
#pragma once
#include <string_view>

struct Variant;

// Command line, environment, shell, stop and stack dump
void basArgument();
void basPrintStack();
void basArgc();
void basArgv();
void basCommand();
void basSetEnv();
void basGetEnv();
void basShell();
void basStop();

// Not implemented yet: report, drop the arguments, give 0
void basConvBase();
void basRun();
void basQuickSort();
void basFormat();
// The body of a routine not implemented yet: report name, drop the arguments, push 0.
void notImplementedCall(const char* name);

// Array bounds
void basIndexes();
// Shares pushBound with basUBound and passes 0 as the upper flag. The wrapper itself pops only the
// dimension, the last argument, before it calls getArrayBound.
void basLBound();
// The same path with the flag set to 1; a change to pushBound affects both bounds.
void basUBound();

// Strings
void basChr();
void basInsert();
void basInstr();
void basLCase();
void basLeft();
void basLen();
void basLTrim();
void basMid();
void basReplace();
void basReplaceSubStr();
void basReverse();
void basRight();
void basRInstr();
void basRTrim();
void basSpace();
void basStr();
void basStrF();
void basString();
void basTrim();
void basTally();
void basUCase();
void basTypeOf();
void basAsc();
void basVal();

// Math, bitwise operations and number conversion
void basAbs();
void basACos();
void basASin();
void basATan();
void basBin();
void basCos();
void basExp();
void basFix();
void basFrac();
void basHex();
void basInt();
void basLog();
void basRandomize();
void basRnd();
void basRound();
void basSgn();
void basSin();
void basSqr();
void basTan();
void basMin();
void basMax();
void basBitwiseAnd();
void basBitwiseOr();
void basBitwiseXor();

// Files
void basEof();
// The popped text is a temporary that lives until the whole expression ends, so the pointer handed
// to FileExists stays valid during the call.
void basFileExists();
// The destination is the last argument and so comes off the stack first. On -1 the description
// "file copy error" is set before pushStatus reports FILE_ERROR; other statuses are pushed without
// a report.
void basFileCopy();
// For the arguments "a", "b" the first pop gives "b" as destination and the second "a" as source;
// filemove then gets them in written order.
void basFileMove();
// The two pops are separate statements on purpose: C++ does not fix the order in which function
// arguments are evaluated, so two popText calls inside one call could swap the names.
void basFileRename();
// Pops nothing, so the table must not let a call pass it arguments, or they would stay on the
// stack below the result.
void basFreeFile();
// Pushes filedelete's result directly and not through pushStatus, so the wrapper adds no
// FILE_ERROR of its own, unlike copy, move and rename.
void basKill();
// Gives the same filePosition result as basSeek called with one argument.
void basLoc();
void basLof();
void basReadByte();
// argCount picks the form. With two arguments the position is popped first, as 64 bits, because
// popInt would lose a value such as 3000000000, which is above the 32-bit limit of 2147483647;
// then the handle is popped. With one argument it only reads the position.
void basSeek();
// The value is popped before the file number, the reverse of the order fileWriteByte takes them
// in. The wrapper does no range check on the value and passes on the full integer.
void basWriteByte();

// Directories
void basChDir();
// Takes no argument and pushes text; the string returned by dir() lives until pushString has
// returned.
void basDir();
void basDirFirst();
// dirnext() is passed nothing, so where the listing stands is kept outside the wrapper, while
// basDirFirst is the one that hands over a text argument.
void basDirNext();
void basDirExists();
// The number from dirmake is pushed as it is, so a program has to look at the result to notice a
// failure that the service does not report.
void basMkDir();
void basRmDir();

// DATA/READ, date and time
void basData();
void basRead();
void basDate();
void basTicks();
void basTime();

// Memory banks
void basReserveBank();
void basBaseImage();
void basBaseImageCC();
void basBaseScreen();
void basBaseSound();
void basFreeBase();
void basFreeBank();
void basCopyBank();
void basLoadBank();
void basSaveBank();
void basSetBank();
void basSizeBank();
void basPoke();
void basDoke();
void basLoke();
void basPeek();
void basDeek();
void basLeek();
void basMemCopy();

// Display mode, caption and system size
void basSetDefaults();
void basSetDisplay();
void basSetAlphaChannel();
void basSetCaption();
void basCaption();
void basSystemWidth();
void basSystemHeight();
void basDisplayMode();
void basDisplayWidth();
void basDisplayHeight();
void basDisplayBpp();

// Virtual screens, viewports, offsets and frame pacing
void basScreen();
void basScreenZ();
void basLastScreen();
void basDirectScreen();
void basScreenOpen();
void basScreenClose();
void basScreenClone();
void basScreenCopy();
void basScreenAlpha();
void basScreenLock();
void basScreenUnlock();
void basScreenRect();
void basXScreenRect();
void basYScreenRect();
void basWScreenRect();
void basHScreenRect();
void basFlagScreenRect();
void basScreenWidth();
void basScreenHeight();
void basOffset();
void basXOffset();
void basYOffset();
void basCls();
void basScreenSwap();
void basSetAutoBack();
void basDualPlayfield();
void basWaitVbl();
void basFps();

// Screen fades and cross-fades
void basScreenFade();
// Runs through the shared transition helper, which fills in what the call left out: one argument n
// starts (n, -1, -1), two give (n, i, 1) and three give (n, i, t). Each branch pops just what was
// written, which keeps the stack balanced.
void basScreenFadeIn();
// Differs from basScreenFadeIn only in the engine routine passed to transition, so both must keep
// the signature of three ints returning int.
void basScreenCrossFade();

// Colour, palette and drawing
void basRgb();
void basEnablePalette();
void basColor();
void basPalette();
void basColorCycling();
void basInk();
void basPoint();
void basDot();
void basPlot();
void basLine();
void basBox();
void basBar();
void basRectangle();
void basCircle();
void basFillCircle();
void basEllipse();
void basFillEllipse();
void basPaint();
void basTriangle();
void basPolyLine();
void basPolygon();

// Image slots
void basLoadImage();
void basLoadZipImage();
void basSaveImage();
void basHotSpot();
void basSetColorKey();
void basImageExists();
void basImageWidth();
void basImageHeight();
void basDeleteImage();
void basCopyImage();
void basSetAlpha();
void basZoomImage();
void basRotateImage();
void basRotoZoomImage();
void basMirrorImage();

// Sound and music loading and saving
void basLoadSound();
void basLoadZipSound();
void basSaveSound();
void basLoadMusic();
void basLoadZipMusic();

// Blitting and grab
void basBlt();
// callWithInts takes the number of pops from pastebob's own parameter list, so a change to that
// signature needs the same change to the argument count in the builtin table.
void basPasteBob();
// Every parameter of pasteicon must be int; the static_assert in callWithInts rejects other types
// when compiling.
void basPasteIcon();
// On -1 from grab, ENGINE_ERROR is reported first and -1 is then pushed as the result.
void basGrab();

// Sprites
void basSpriteClip();
void basSprite();
void basDeleteSprite();
void basXSprite();
void basYSprite();
void basSpriteWidth();
void basSpriteHeight();
void basFrSprite();
void basLiveSprite();
void basSpriteHit();
void basSpriteZ();
void basLastSprite();
void basAutoUpdateSprite();
void basUpdateSprite();

// Bobs
void basSetBob();
void basBob();
void basDeleteBob();
void basXBob();
void basYBob();
void basBobWidth();
void basBobHeight();
void basFrBob();
void basLiveBob();
void basBobHit();
void basBobZ();
void basLastBob();
void basAutoUpdateBob();
void basUpdateBob();

// Text and the text console
void basText();
void basSetFont();
void basGetFont();
void basTextRender();
void basPen();
void basPaper();
void basFPrints();
void basPrints();
void basLocate();
void basAtX();
void basAtY();
void basCursOn();
void basCursOff();
void basInputs();
void basZoneInputs();

// Sound effects and music
void basIsEnabledSound();
void basSoundExists();
void basDeleteSound();
void basCopySound();
void basMusicExists();
void basPlaySound();
void basPlayFreqSound();
void basVolumeSound();
void basStopSound();
void basPauseSound();
void basResumeSound();
void basVuMeterSound();
void basSound3D();
void basSoundChannels();
void basPlayMusic();
void basPositionMusic();
void basStopMusic();
void basPauseMusic();
void basResumeMusic();
void basRewindMusic();
void basFadeMusic();
void basVolumeMusic();
void basSpeedMusic();

// Keyboard, wait and timer
void basKey();
void basInKey();
void basWaitKey();
void basWait();
void basTimer();

// Mouse
void basXMouse();
void basYMouse();
void basXMouseScreen();
void basYMouseScreen();
void basBMouse();
void basChangeMouse();
void basLocateMouse();
void basMouseShow();
void basMouseHide();
void basMouseZone();

// Joystick
void basNumJoysticks();
void basNameJoystick();
void basNumAxesJoystick();
void basNumBallsJoystick();
void basNumHatsJoystick();
void basNumButtonsJoystick();
void basGetAxisJoystick();
void basGetHatJoystick();
void basGetButtonJoystick();
void basXGetBallJoystick();
void basYGetBallJoystick();
void basJoy();
void basBJoy();
void basWaitBJoy();

// CD audio
void basNumDrivesCd();
void basNameCd();
void basOpenCd();
void basInDriveCd();
void basTracksCd();
void basCurTrackCd();
void basCurFrameCd();
void basPlayCd();
void basPlayTracksCd();
void basPauseCd();
void basResumeCd();
void basStopCd();
void basEjectCd();
void basCloseCd();
void basTrackTypeCd();
void basTrackLengthCd();
void basTrackOffsetCd();

// MPEG video
void basLoadMpeg();
void basPlayMpeg();
void basStopMpeg();
void basDeleteMpeg();
void basPauseMpeg();
void basRewindMpeg();
void basSeekMpeg();
void basSkipMpeg();
void basStatusMpeg();

// TCP sockets
void basIsEnabledSock();
void basGetFreeSock();
void basOpenSock();
void basAcceptSock();
void basIsServerReady();
void basConnectSock();
void basIsClientReady();
void basCloseSock();
void basReadSock();
void basReadByteSock();
void basReadLineSock();
void basWriteSock();
void basWriteByteSock();
void basWriteLineSock();
void basGetRemoteIp();
void basGetRemotePort();
void basGetLocalIp();

// SQLite
void basSqlOpen();
void basSqlClose();
void basSqlPrepare();
void basSqlFinalize();
void basSqlStep();
void basSqlGetRows();
void basSqlGetColumns();
void basSqlGetText();
void basSqlGetImage();
