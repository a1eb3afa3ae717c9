#pragma once

namespace varnel {

// Command, control and window ids of the control panel window. They keep their numbers: the
// string table, the View menu and the dispatcher's control look-ups all go by them.
namespace Id {
// Buttons of the command bars.
inline constexpr unsigned SendCommand = 32771;
inline constexpr unsigned ClearOutput = 1024;
inline constexpr unsigned LoadMonitor = 32834;
inline constexpr unsigned GetDeviceDesc = 32835;
inline constexpr unsigned GetConfigDesc = 32836;
inline constexpr unsigned GetPipeInfo = 32837;
inline constexpr unsigned GetStringDesc = 32868;
inline constexpr unsigned Download = 32859;
inline constexpr unsigned LoadEeprom = 32851;
inline constexpr unsigned GetUrbStatus = 32867;
inline constexpr unsigned ResetHold = 32815;
inline constexpr unsigned ResetRelease = 32814;
inline constexpr unsigned VendorRequest = 32806;
inline constexpr unsigned IsoTransfer = 32791;
inline constexpr unsigned BulkTransfer = 32801;
inline constexpr unsigned BulkLoop = 32839;
inline constexpr unsigned ResetPipe = 32857;
inline constexpr unsigned AbortPipe = 32858;
inline constexpr unsigned FileTransfer = 32864;
inline constexpr unsigned SetInterface = 32841;
inline constexpr unsigned AbortPendingOps = 32854; // no bar or menu offers it

// Controls on the bars.
inline constexpr unsigned ComboOps = 32772;
inline constexpr unsigned LabelDevice = 32807;
inline constexpr unsigned ComboDev = 104;
inline constexpr unsigned LabelVenReq = 32785;
inline constexpr unsigned VenReq = 1013;
inline constexpr unsigned LabelVenValue = 32786;
inline constexpr unsigned VenValue = 1014;
inline constexpr unsigned LabelVenIndex = 32787;
inline constexpr unsigned VenIndex = 1015;
inline constexpr unsigned LabelVenLength = 32788;
inline constexpr unsigned VenLength = 1016;
inline constexpr unsigned LabelVenDir = 32790;
inline constexpr unsigned VenDir = 1018;
inline constexpr unsigned LabelVenData = 32789;
inline constexpr unsigned VenData = 1023;
inline constexpr unsigned LabelIsoPipe = 32792;
inline constexpr unsigned IsoPipe = 1026;
inline constexpr unsigned LabelIsoPackets = 32793;
inline constexpr unsigned IsoPackets = 1022;
inline constexpr unsigned LabelIsoSize = 32794;
inline constexpr unsigned IsoSize = 1036;
inline constexpr unsigned LabelIsoBuffers = 32860;
inline constexpr unsigned IsoBuffers = 32861;
inline constexpr unsigned LabelIsoFrames = 32862;
inline constexpr unsigned IsoFrames = 32863;
inline constexpr unsigned LabelBlkPipe = 32824;
inline constexpr unsigned BlkPipe = 32822;
inline constexpr unsigned LabelBlkLength = 32802;
inline constexpr unsigned BlkLength = 32820;
inline constexpr unsigned LabelBlkData = 32817;
inline constexpr unsigned BlkData = 1002;
inline constexpr unsigned LabelResPipe = 32823;
inline constexpr unsigned ResPipe = 1045;
inline constexpr unsigned LabelCfgInterface = 32843;
inline constexpr unsigned CfgInterface = 32842;
inline constexpr unsigned LabelCfgAltSetting = 32845;
inline constexpr unsigned CfgAltSetting = 32844;
inline constexpr unsigned PendingList = 1000; // on the pending-operations dialog bar

// Window ids of the bars; the View menu entry of the same number shows and hides each.
inline constexpr unsigned BarOps = 59400;
inline constexpr unsigned BarUnary = 32847;
inline constexpr unsigned BarVendor = 32783;
inline constexpr unsigned BarIso = 32796;
inline constexpr unsigned BarBulk = 32805;
inline constexpr unsigned BarReset = 32811;
inline constexpr unsigned BarConfig = 32846;
inline constexpr unsigned BarPending = 59401;

// View menu entries that name no bar of this window.
inline constexpr unsigned ViewUsbDev = 59402;
inline constexpr unsigned ViewCorvidDownload = 32800;
inline constexpr unsigned ViewFileTransfer = 32833;
// View menu entries whose bars belong to the main window.
inline constexpr unsigned ViewMainToolbar = 59392;
inline constexpr unsigned ViewStatusBar = 59393;
inline constexpr unsigned ViewUsbDevs = 59403;

// Toolbar and dialog resources.
inline constexpr unsigned ResOps = 130;
inline constexpr unsigned ResUnary = 152;
inline constexpr unsigned ResVendor = 139;
inline constexpr unsigned ResIso = 141;
inline constexpr unsigned ResBulk = 145;
inline constexpr unsigned ResReset = 147;
inline constexpr unsigned ResConfig = 154;
inline constexpr unsigned DlgPending = 104;
} // namespace Id

} // namespace varnel
