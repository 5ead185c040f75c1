// The sentences the agent reads that more than one file names, byte for byte: the server says them from
// here and the tests compare with them.
#pragma once

namespace tolka {

// The line server and the tool arguments.
inline constexpr const char* kNotOneObject = "send one JSON object per line.";
// Like its neighbours, this is a pointer to a literal. Comparing it with a std::string compares
// the text, but == between two such pointers compares addresses, so convert one side first.
inline constexpr const char* kNotARequest = "send a JSON-RPC 2.0 request with a method.";
// The method names are spelled out by hand: a method added or renamed in the server does not
// appear here until this text is edited too.
inline constexpr const char* kUnknownMethod = "unknown method. Use initialize, ping, tools/list or tools/call.";
inline constexpr const char* kNoProtocolVersion = "initialize with the client's protocolVersion.";
inline constexpr const char* kNoToolCall = "give the tool name and an arguments object.";
inline constexpr const char* kUsePid = "use a pid from list_apps.";
// windowID throws this when the argument is present but unusable: 0, -1, 42.5, 4294967296 and true
// all end here, while an absent window_id does not.
inline constexpr const char* kUseWindowId = "use a window_id from list_windows.";
inline constexpr const char* kUseRowOrPixels = "use a numbered row or x and y from a window screenshot.";
inline constexpr const char* kNoSnapshotId =
    "include the snapshot_id of the screenshot that supplied these coordinates.";

// Any call.
inline constexpr const char* kDisconnected = "the caller disconnected.";
// errorText falls back to this for an exception that is neither a TolkaError nor
// AXDeadlineReached. The exception's own text is dropped, and how far the action got is unknown,
// hence the advice to look first.
inline constexpr const char* kUnexpected = "the action failed unexpectedly. Look again before retrying.";
// The same text as accessibilityOffMessage in base/messages.h; change both together, and keep both
// without a closing period.
inline constexpr const char* kAccessibilityOff = "accessibility is off for this app";
// The same text as noAnswerMessage in base/messages.h, so the two must change together. errorText
// returns this one for AXDeadlineReached.
inline constexpr const char* kNoAnswer = "the app did not answer in time. Look again before retrying.";
inline constexpr const char* kAppGone = "that app is no longer open. List the apps again.";
inline constexpr const char* kNotConfigured = "the app's Accessibility connection could not be configured. Look again.";

// Windows and rows.
inline constexpr const char* kStale = "the window changed since the last look; look again and use its rows.";
// Only routes that work without clicks and keys are offered. The space before the closing quote
// matters, because adjacent literals are joined as they stand: without it the text would read
// "reaches it:use".
inline constexpr const char* kAway =
    "the window is not on the screen (another desktop, minimized or hidden), so no click or key reaches it: "
    "use its menu items, or ask for the window to be brought up.";
inline constexpr const char* kNoWindow =
    "the app has no focused, main or on-screen window. Open a window or specify its ID.";
// A row without a position gives a click nothing to aim at, so the way out is a point read from a
// picture.
inline constexpr const char* kNoPosition = "that row has no position. Look with a screenshot and use a point.";
// Differs from kNoPosition in the remedy: scrolling is enough here, and no picture is needed.
inline constexpr const char* kOutOfView = "scroll that row into view first.";
inline constexpr const char* kMissesRow = "that point no longer hits the chosen row. Look at the window again.";
inline constexpr const char* kUseRowAtPoint = "look again and use a numbered row at that point.";
inline constexpr const char* kMenuTimeout = "the app did not show its menu choices in time. Look at the window again.";
// The menu is open in the wrong window, whereas kMenuOpen is about a menu bar row used while some
// menu is still up.
inline constexpr const char* kMenuWindow =
    "the menu belongs to a different window in this app. Look at its focused window first.";
inline constexpr const char* kMenuOpen = "a menu is open. Look at its window again before using this menu bar row.";
// The note that ends an outline cut short, and why.
inline constexpr const char* kLookOutOfTime =
    "the look ran out of time before the rest of the window was read: look again";
// Repeating the same look would meet the same limit, so unlike kLookOutOfTime this note asks for
// different arguments.
inline constexpr const char* kLookOverBudget =
    "max_elements was reached before the rest of the window was shown: raise max_elements or use a query";
// Both causes in one note, because looking again without a higher max_elements or a query would
// still be cut short. Keep its wording in step with the two notes above.
inline constexpr const char* kLookOutOfTimeAndBudget =
    "the look ran out of time and max_elements was reached before the rest of the window was shown: look again, "
    "raise max_elements or use a query";

// Menus.
inline constexpr const char* kMenuAlreadyOpen = "a menu is already open in this app. Finish with that menu first.";
// The outcome is unknown here, while kMenuStillOpen is for a menu the app still reports as open.
// The capital C is part of the compared text, although the neighbouring sentences start in lower
// case.
inline constexpr const char* kMenuNotClosed = "Could not confirm the menu closed. Dismiss it before continuing.";
inline constexpr const char* kMenuStillOpen = "the app still has the menu open. Dismiss it before continuing.";
inline constexpr const char* kMenuWindowOwner = "the app did not identify this window as the owner of its open menu.";
// The counterpart of kMenuWindowOwner for a single control: there the window is not confirmed as
// the owner, here the row that was acted on.
inline constexpr const char* kNotMenuOwner = "the app did not identify this control as the owner of its new menu.";
// A success reply among failures: the menu is left open on purpose for the next call. Its second
// sentence is repeated in kMenuTakesKeys, so edit the two together.
inline constexpr const char* kOpenedMenu = "opened its menu. Click one of its items, or press_key escape closes it.";
inline constexpr const char* kMenuTakesKeys =
    "a menu is open in that app. Click one of its items, or press_key escape closes it.";

// Screenshots and the points in them.
inline constexpr const char* kNoPicture =
    "look at this window with screenshot: true first; x,y are pixels of that picture.";
// A picture of the window exists but the point comes from another one; kNoPicture is for a window
// that has yet to be looked at with a screenshot.
inline constexpr const char* kNotLatest =
    "these x,y are not from this window's latest picture. Look again with a screenshot.";
// After a resize the pixels of the old picture no longer fall on the same spots, so the old point
// cannot be reused.
inline constexpr const char* kResized = "the window was resized. Look again with a screenshot.";
inline constexpr const char* kOutsidePicture = "use a point inside this window's screenshot.";
inline constexpr const char* kBehind =
    "that point is outside this window, in the one behind it. Look at that window to click there.";
// The picture showed a dialog that is no longer there. kCovered is the reverse: something is there
// now that the picture did not show.
inline constexpr const char* kDialogGone =
    "the dialog in that picture is gone or has moved. Look again with a screenshot.";
inline constexpr const char* kCovered =
    "a window is over that point now that the picture did not show. Look again with a screenshot.";
inline constexpr const char* kWindowTimeout = "the app did not identify its window in time. Try looking again.";
// Opens like kNoAnswer but ends differently; the texts are compared exactly, so the two are not
// interchangeable.
inline constexpr const char* kNoRows = "the app did not answer in time. Try looking again.";
inline constexpr const char* kMovedDuringShot = "the window moved during the screenshot. Look again with a screenshot.";
// Concerns the app's other windows, while kMovedDuringShot concerns the pictured window itself.
// Either way the picture and the positions taken with it may disagree.
inline constexpr const char* kDialogsChanged =
    "a window of the app opened, closed or moved during the screenshot. Look again with a screenshot.";
// Looking without a screenshot is offered because reading rows does not depend on the Screen
// Recording permission.
inline constexpr const char* kCouldNotCapture =
    "could not capture this window. Check Screen Recording access or look without a screenshot.";
inline constexpr const char* kBoundsDiffer = "the picture and window bounds differ. Look again with a screenshot.";
inline constexpr const char* kPictureTimeout = "the screenshot timed out. Look again without a screenshot.";

// Input events and keys.
inline constexpr const char* kNoEventSource = "could not create an input event source.";
inline constexpr const char* kNoKeyboardEvent = "could not create a keyboard event.";
inline constexpr const char* kNoMouseEvent = "could not create a mouse event.";
inline constexpr const char* kNoScrollEvent = "could not create a scroll event.";
inline constexpr const char* kNoFocusEvent = "could not create a window focus event.";
inline constexpr const char* kNotOnLayout = "use a character on the current keyboard layout or a named key.";
// The accepted modifiers are listed by hand, so this text must follow any change to the set that
// is recognised.
inline constexpr const char* kUnknownModifier = "use cmd, ctrl, alt, shift or fn as a modifier.";
inline constexpr const char* kSystemShortcut = "system shortcuts cannot be sent to an app.";
// Zero is refused as well as negative numbers. The direction is a separate argument, see
// kNoDirection, so a minus sign is not the way to scroll back.
inline constexpr const char* kNotPositive = "give a positive scroll distance.";
inline constexpr const char* kNoDirection = "choose up, down, left or right to scroll.";
inline constexpr const char* kNotForward = "the requested app did not come forward in time.";
// A later stage than kNotForward: the app did come forward but lost its place again. In this case
// the key was not sent.
inline constexpr const char* kLostForeground = "the requested app lost foreground focus before the key could be sent.";
// The app may well be in front; what is missing is proof that the requested window, and not
// another of its windows, has the keys.
inline constexpr const char* kNotConfirmedWindow =
    "the app did not confirm keyboard focus in the requested window. Look again.";
inline constexpr const char* kRowLostFocus = "the requested row lost keyboard focus.";
inline constexpr const char* kRowRefused = "that row could not take keyboard focus. Look again and choose a field.";
// Code that must tell this failure apart has TolkaError::Kind::addressedInput and need not compare
// the wording.
inline constexpr const char* kAddressedInput =
    "the app could not receive addressed input in that window. Choose its focused window.";
inline constexpr const char* kPositionUnconfirmed =
    "could not confirm the target window's position on screen. Look at the window again.";
inline constexpr const char* kCoverUnconfirmed =
    "could not confirm which windows a raise would cover. Choose the app's focused window.";
inline constexpr const char* kNotRaised = "the app could not raise the target window.";
inline constexpr const char* kInFront =
    "another app's window lies in front of that window, so it was not raised. Ask the seller to bring it up, "
    "or act on its rows.";

// The focus guard.
inline constexpr const char* kUnidentified = "could not identify the app that owns keyboard focus.";
inline constexpr const char* kGuardUnavailable =
    "the app's input guard is unavailable. Look again before trying the action.";
// Worded for a focus change noticed before the action is tried; kOwnershipChanged is for one
// noticed while it ran.
inline constexpr const char* kFocusChanged =
    "keyboard focus changed during this call. Look again before trying the action.";
inline constexpr const char* kUnprotected =
    "macOS could not protect the seller's keyboard focus. This action needs focus, so it was refused.";
inline constexpr const char* kRecentInput =
    "the seller recently used the keyboard or mouse. Try the focus-changing action after they pause.";
// From here to kFocusNotRestored the sentences describe the state after an action, so they never
// suggest simply repeating it.
inline constexpr const char* kNotRestored =
    "macOS could not restore the seller's previous app. Check which app is frontmost before continuing.";
inline constexpr const char* kOwnershipChanged =
    "keyboard ownership changed during the action. Check the result before continuing.";
// Leaving the focus alone is deliberate here: putting the earlier app back would override a choice
// the seller made later.
inline constexpr const char* kNewerFocusKept =
    "keyboard ownership changed. The seller's previous app is no longer frontmost; their newer focus was left "
    "in place.";
// Half a success: the right app is in front, but where its keys go is unconfirmed. kNotRestored is
// for the app itself not coming back.
inline constexpr const char* kFocusNotRestored =
    "the seller's previous app is frontmost, but macOS did not confirm that its keyboard focus was restored.";

// Text entry.
inline constexpr const char* kNotEditable = "that row does not expose an editable text field. Choose a text row.";
// TolkaError has the pasteFallback flag for the same advice, so code can follow it without reading
// the sentence.
inline constexpr const char* kHidesText = "the field hides its text and caret. Use the paste fallback.";
inline constexpr const char* kAddressNotTaken = "the address field did not take the text. Look again.";
// The keys have gone out, so a blind retry could enter the text twice. The same holds for the two
// sentences after this one, where the field is known to have changed.
inline constexpr const char* kEditUnconfirmed =
    "the keys were sent, but the field did not confirm the edit. Check it before trying again.";
inline constexpr const char* kInsertionUnverified =
    "the field changed, but the full insertion could not be verified. Check it before continuing.";
inline constexpr const char* kWordsUnconfirmed =
    "the field changed while it was being typed into, and the words could not be confirmed in it. Look again "
    "before typing more.";

// Opening apps.
inline constexpr const char* kSpecifyApp = "specify the app's name or bundle ID.";
inline constexpr const char* kAppNotFound = "that app could not be found. Check its name or bundle ID.";
inline constexpr const char* kUseFileURLs = "use file URLs for the files to open.";
inline constexpr const char* kChangedWhileOpening = "the app changed while opening. List the apps before continuing.";
// The opening may still complete after this reply, which is why the agent is sent to the list of
// apps and not to a second attempt.
inline constexpr const char* kStillOpening = "the app has not finished opening. List the apps before trying again.";
// The app is open although the request was not fully met; TolkaError::pid exists to report the
// process in such a case.
inline constexpr const char* kNotUnhidden = "the app opened, but it could not be unhidden.";
inline constexpr const char* kNotUnminimized = "the app opened, but its window could not be unminimized.";

// The clipboard.
inline constexpr const char* kNoClipboardItems = "macOS could not read the clipboard items.";
inline constexpr const char* kItemWithoutTypes = "a clipboard item has no readable types.";
// A save that lacks one type counts as failed, since a later restore could not bring that type
// back.
inline constexpr const char* kTypeNotSaved = "macOS could not save every type of a clipboard item.";
inline constexpr const char* kChangedWhileSaving = "the clipboard changed while saving it. Try again.";
// Guards the time between saving and writing. kChangedWhileSaving and kChangedWhileReading cover a
// change during the save and during a read.
inline constexpr const char* kChangedBeforeWrite =
    "the clipboard changed since it was saved, so nothing was written over the newer copy. Try again.";
inline constexpr const char* kTextNotWritten = "macOS could not write the text to the clipboard.";
// A token works once: a second restore with the same token gets this sentence.
inline constexpr const char* kUnknownClipboardToken = "the clipboard token is unknown or has already been used.";
// This failure also ends the saved clipboard, so sending the right change_count afterwards finds
// nothing left to restore.
inline constexpr const char* kNoRestoreCount =
    "use the change_count returned by the clipboard write. The saved clipboard was let go; nothing was written.";
inline constexpr const char* kItemsNotRestored = "macOS could not restore every clipboard item.";
inline constexpr const char* kConcealedItem =
    "the clipboard holds an item marked as concealed (such as a copied password), so it was not read. Ask the "
    "seller for the text instead.";
inline constexpr const char* kChangedWhileReading = "the clipboard changed while reading it. Try again.";
inline constexpr const char* kSavedClipboard = "saved the clipboard.";
inline constexpr const char* kCopied = "copied.";
inline constexpr const char* kRestoredClipboard = "restored the clipboard.";
// A reply to a restore, not a failure: a copy made after the write wins over the saved contents.
inline constexpr const char* kKeptNewerCopy = "the clipboard changed. Kept the newer copy.";

// Clicks.
inline constexpr const char* kMenuItemNotSelected = "the menu item could not be selected.";
inline constexpr const char* kPopUp = "this is a pop-up: set_value with its item as the value sets it.";

// Replies.
inline constexpr const char* kClicked = "clicked.";
inline constexpr const char* kDoubleClicked = "double-clicked.";
inline constexpr const char* kRaised = "raised the window.";
inline constexpr const char* kPressed = "pressed.";
inline constexpr const char* kSelectedRow = "selected the row.";
// Tells the agent that nothing had to change, which kSelectedRow would hide.
inline constexpr const char* kAlreadySelected = "it was already selected.";
inline constexpr const char* kFocusedIt = "focused it.";
inline constexpr const char* kPickedMenuItem = "picked the menu item.";
inline constexpr const char* kSheetOpened = "a sheet opened in the window.";
inline constexpr const char* kPressedInForeground = "pressed the key in the foreground.";
inline constexpr const char* kTyped = "typed.";
inline constexpr const char* kTypedAndReturned = "typed it and pressed return.";
inline constexpr const char* kSentText = "sent the text.";
// The edit is still open, so the cell does not have its new value yet. endsCalcEdit counts both
// return and tab as ending an edit.
inline constexpr const char* kCellHolds = "sent the text; the cell holds it until return or tab commits it.";
inline constexpr const char* kOwnField = "sent the text; the app is editing it in its own field - return commits it.";
// With no field to read back, the text cannot be confirmed from the rows, and the agent has to
// check it in a picture.
inline constexpr const char* kSentBlind =
    "sent the text as keys; this app shows no field for it, so a picture shows where it went.";

// set_value.
inline constexpr const char* kSet = "set.";
inline constexpr const char* kChooseRow = "choose a row from the last look.";
inline constexpr const char* kGiveValue = "give the value to set on that row.";
inline constexpr const char* kGiveNumber = "give a number for this control.";
inline constexpr const char* kCheckedOrNot = "use 1 for checked or 0 for unchecked.";
inline constexpr const char* kCouldNotSet = "the app could not set that row. Look for an editable control.";
inline constexpr const char* kNotReplaceable = "the app could not replace that row's text. Choose an editable field.";
// Replacing text relies on the whole of it being selected: with only a part selected, the rest of
// the old text would stay beside the new.
inline constexpr const char* kNotAllSelected = "the field did not select all its text.";
inline constexpr const char* kFocusLeft = "the field lost keyboard focus before its text could be replaced.";
// Names the tool and the argument to use next, so it must follow any renaming of type_text or
// element_token.
inline constexpr const char* kHiddenNotSet =
    "the password field did not take the text. type_text with this row's element_token types it.";

// Calc's Name Box and cell cursor.
inline constexpr const char* kNameBoxNoFocus =
    "Calc's Name Box did not take keyboard focus. Look again before continuing.";
// The box had the focus and lost it, while kNameBoxNoFocus means it never took it.
inline constexpr const char* kNameBoxLostFocus = "Calc's Name Box lost keyboard focus. Look again.";
inline constexpr const char* kNameBoxTyped = "typed it into the Name Box and pressed return.";
// Finishing the edit helps because resolveCalcCursor answers unavailable during formula entry,
// unless a key is meant for the very cell being edited.
inline constexpr const char* kCalcUnverified =
    "Calc could not verify the cell address. Finish editing or select one cell, then look again.";
inline constexpr const char* kCalcEditorUnconfirmed = "Calc did not confirm focus on that cell's editor. Look again.";
// Comes after kCalcEditorUnconfirmed in the sequence: focus was there and went away before any
// text was typed.
inline constexpr const char* kCalcCellLost = "Calc lost focus on the requested cell before typing. Look again.";
inline constexpr const char* kCalcNotBack =
    "Calc has not returned focus to the sheet. Choose a cell before sending a key.";

}  // namespace tolka
