// The program's parameter definitions: the system, module, program and display tables with
// their keywords, discrete lists and string defaults, the map from system to module parameters,
// and the program-wide parameter sets built from them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "app/measure/meas_codes.h"
#include "app/params/parameter_sets.h"

namespace tpxm {

// Each parameter is defined by one line of a definition array, from which the entry table for
// create_parameter_set and the keyword array are derived at compile time. One id therefore serves
// as enumerator, array position and record number in the built set. Discrete entries refer by row
// to a list table and S entries by index to string defaults, so a table must be handed over with
// its own lists and texts. A module setting has both a system id and a module id, and
// kModParSystId and mod_par_id translate between them. The tables are constants, while the sets
// built from them are shared, changeable globals.
inline constexpr int16_t kNoOfSystParameters = 97;
// The counts size the definition arrays: a surplus line does not compile, and a missing one leaves
// a zero-filled last element whose id 0 fails the order check in definitions_ok. The .cpp also
// asserts the sizes as the literals 97, 17, 20 and 49, so adding a parameter means changing both
// places.
inline constexpr int16_t kNoOfModParameters = 17;
inline constexpr int16_t kNoOfProgParameters = 20;
inline constexpr int16_t kNoOfDispParameters = 49;

// System parameter ids: positions in syst_par_table; the keyword is the constant's name.
enum SystParId : int16_t {
  // Renaming a constant also renames its key in the setup text, because the keyword is made from
  // the identifier. Inserting an id in the middle moves the ones after it, and their definition
  // lines must then move the same way.
  SP_MODE = 0,
  SP_CFD_LL = 1,
  SP_CFD_LH = 2,
  SP_CFD_ZC = 3,
  SP_CFD_HF = 4,
  SP_SYN_ZC = 5,
  // A discrete parameter: its default 2 is a list position, so it starts with the value 4 from row
  // 0 {1, 2, 4, 8, 16}, not with the value 2.
  SP_SYN_FD = 6,
  SP_SYN_FQ = 7,
  SP_SYN_HF = 8,
  SP_TAC_R = 9,
  SP_TAC_G = 10,
  SP_TAC_OF = 11,
  SP_TAC_LL = 12,
  SP_TAC_LH = 13,
  SP_TAC_TC = 14,
  SP_TAC_TD = 15,
  // Starts at position 4 of its list, which is the value 1024. The max of 12 makes 13 entries, so
  // the 0 written at the end of its row is an allowed value and not filler.
  SP_ADC_RE = 16,
  SP_EAL_DE = 17,
  SP_NCX = 18,
  SP_NCY = 19,
  SP_PAGE = 20,
  SP_COL_T = 21,
  SP_REP_T = 22,
  SP_DIS_T = 23,
  SP_REPEAT = 24,
  SP_STOPT = 25,
  // The list holds character codes stored as floats, and the default position 1 selects 'S'. Code
  // that looks up a letter here needs c_discrete_index, as the lookups are tied to the type
  // letter.
  SP_OVERFL = 26,
  SP_WL_STA = 27,
  SP_WL_STO = 28,
  SP_WL_STE = 29,
  SP_EXTST = 30,
  SP_STEPS = 31,
  SP_OFFSET = 32,
  SP_YWIN_N = 33,
  SP_XWIN_N = 34,
  SP_TWIN_N = 35,
  SP_X_EQU = 36,
  SP_Y_EQU = 37,
  SP_T_EQU = 38,
  SP_DITH = 39,
  SP_EN_INT = 40,
  SP_INCR = 41,
  SP_DAES = 42,
  SP_SPE_FN = 43,
  SP_CYCLES = 44,
  SP_DAEC = 45,
  SP_MEM_BANK = 46,
  SP_DTCOMP = 47,
  SP_SCF = 48,
  SP_POL_L = 49,
  SP_POL_F = 50,
  SP_PIX = 51,
  SP_LDIV = 52,
  SP_ACCUM = 53,
  // Letter B stands for a 32-bit integer and not for a two-valued flag: this entry accepts 0 to
  // 65535, and only the limits of an entry narrow it to 0 and 1.
  SP_ROUT = 54,
  SP_TAC_EH = 55,
  SP_DLIM = 56,
  SP_PHOT_F = 57,
  SP_EN_DLIM = 58,
  SP_PH_BUF = 59,
  SP_FLB_Y = 60,
  SP_FLB_X = 61,
  SP_BORD_U = 62,
  SP_BORD_L = 63,
  SP_POL_P = 64,
  SP_PIX_T = 65,
  SP_PIX_CLK = 66,
  SP_TRIGGER = 67,
  SP_SCAN_X = 68,
  SP_SCAN_Y = 69,
  SP_SCAN_RX = 70,
  SP_SCAN_RY = 71,
  SP_FIF_TYP = 72,
  SP_EPX_DIV = 73,
  SP_MTCLK = 74,
  SP_ADD_SEL = 75,
  SP_SXWIN_N = 76,
  SP_SYWIN_N = 77,
  SP_SX_EQU = 78,
  SP_SY_EQU = 79,
  SP_ASAVE = 80,
  SP_ADC_ZOOM = 81,
  SP_FIF_FNO = 82,
  SP_FCYCLES = 83,
  SP_XY_GAIN = 84,
  SP_IMG_X = 85,
  SP_IMG_Y = 86,
  SP_IMG_RX = 87,
  SP_IMG_RY = 88,
  SP_MST_CLK = 89,
  SP_ADC_DE = 90,
  SP_DET_TYP = 91,
  SP_X_AXIS = 92,
  SP_CH_EN = 93,
  SP_CH_SL = 94,
  SP_CH_F1 = 95,
  // The last id must stay one below kNoOfSystParameters, here 96 against 97.
  SP_CH_F2 = 96,
};

// Module parameter ids: positions in module_par_table.
enum ModParId : int16_t {
  // The numbering is independent of the system ids (MP_CFD_LL is 0, SP_CFD_LL is 1), so convert
  // with mod_par_id or kModParSystId and never by a fixed offset. The part of the name after the
  // prefix must equal that of the system id, or mod_par_map_ok stops the build.
  MP_CFD_LL = 0,
  MP_CFD_LH = 1,
  MP_CFD_ZC = 2,
  MP_CFD_HF = 3,
  MP_SYN_ZC = 4,
  MP_SYN_FD = 5,
  MP_SYN_FQ = 6,
  MP_SYN_HF = 7,
  MP_TAC_LL = 8,
  MP_TAC_LH = 9,
  MP_TRIGGER = 10,
  MP_TAC_OF = 11,
  // The limits differ from those of SP_XY_GAIN: 0 to 4 with default 0 here, 1 to 4 with default 1
  // there. A 0 passed on to the system parameter through set_parameter is therefore limited to 1.
  // mod_par_map_ok compares type letters and lists, not limits or defaults.
  MP_XY_GAIN = 12,
  MP_CH_EN = 13,
  MP_CH_SL = 14,
  MP_CH_F1 = 15,
  MP_CH_F2 = 16,
};

// Program parameter ids: positions in prog_par_table.
enum ProgParId : int16_t {
  // The program set is checked with an empty list table, so a discrete entry in it would fail the
  // build until a table is added and passed to definitions_ok.
  PR_HARD = 0,
  PR_BASE = 1,
  PR_ERRSCR = 2,
  PR_ERRFIL = 3,
  PR_AUTCFG = 4,
  PR_WR_EEP = 5,
  PR_PDEV = 6,
  PR_PPORT = 7,
  PR_PWHAT = 8,
  PR_PF = 9,
  PR_PFNAME = 10,
  PR_PORIEN = 11,
  PR_PEJECT = 12,
  PR_PWIDTH = 13,
  PR_PHEIGH = 14,
  PR_PFULL = 15,
  PR_PAUTO = 16,
  PR_MTR_FN = 17,
  PR_SAVE_T = 18,
  PR_SLEEP = 19,
};

// Display parameter ids: positions in disp_par_table.
enum DispParId : int16_t {
  // The DI_ prefix is part of the keyword, and it is also what lets names such as DI_2DDIS be
  // identifiers, since a C++ name cannot start with a digit.
  DI_SCALE = 0,
  DI_MAXCNT = 1,
  DI_LBLINE = 2,
  DI_BLINE = 3,
  DI_GRID = 4,
  DI_GCOL_F = 5,
  DI_GCOL_B = 6,
  DI_TRACE = 7,
  DI_BOD_C = 8,
  DI_2DDIS = 9,
  DI_2DTRNO = 10,
  DI_3DOFFX = 11,
  DI_3DOFFY = 12,
  DI_3DINCX = 13,
  DI_3DCOL = 14,
  DI_3DMODE = 15,
  DI_YWIN = 16,
  DI_XWIN = 17,
  DI_TWIN = 18,
  DI_PSTYLE = 19,
  DI_PFREQ = 20,
  DI_CUR = 21,
  DI_RATE = 22,
  DI_2DC1 = 23,
  DI_2DC2 = 24,
  DI_2DC1C = 25,
  DI_2DC2C = 26,
  DI_2DC1S = 27,
  DI_2DC2S = 28,
  DI_3DC1C = 29,
  DI_3DC2C = 30,
  DI_SIZE = 31,
  DI_3DSTYL = 32,
  DI_INTCOL = 33,
  DI_INTPIX = 34,
  DI_COL_NO = 35,
  DI_COLMIN = 36,
  DI_COLMAX = 37,
  DI_COL2 = 38,
  DI_COL3 = 39,
  DI_COL4 = 40,
  DI_COL5 = 41,
  DI_HICOL = 42,
  DI_XREV = 43,
  DI_YREV = 44,
  DI_DETAIL = 45,
  DI_SYWIN = 46,
  DI_SXWIN = 47,
  DI_ASCALE = 48,
};

// One parameter's definition: its id, its keyword (the key of the setup text) and its entry.
struct par_definition {
  // Repeats the element's position in its array. Entries are later found by position alone, so the
  // compile-time check id == position is what ties the enumerator to the right line.
  int16_t id;
  // Points to a string literal, so it stays valid for the whole run and nobody frees it.
  const char* keyword;
  // Numbers are held as double, which represents every 32-bit integer exactly, so the limits of I,
  // L, U and M parameters lose nothing here.
  par_table_entry entry;
};

// Each definition takes its keyword from the id constant's own name, so ids and keywords cannot
// drift apart. Columns: type letter, discrete row (-1 continuous), min, max, default.
#define QD_PAR(id, type, row, min, max, def) \
  par_definition { id, #id, par_table_entry { type, row, min, max, def } }

// For a continuous line min <= default <= max must hold and each number must fit the type letter.
// For a discrete line min is 0, max is the last list position (at most 14) and the default is a
// position too. An S line has min and max 0 and a default that indexes syst_par_strings. A line
// that breaks one of these rules fails the static_assert in the .cpp.
inline constexpr std::array<par_definition, kNoOfSystParameters> kSystParDefinitions = {{
    QD_PAR(SP_MODE, 'I', -1, 0, 0x108A, 0),
    QD_PAR(SP_CFD_LL, 'F', -1, -500, 80, 5),
    QD_PAR(SP_CFD_LH, 'F', -1, 5, 80, 80),
    QD_PAR(SP_CFD_ZC, 'F', -1, -96, 96, 0),
    QD_PAR(SP_CFD_HF, 'F', -1, 5, 20, 5),
    QD_PAR(SP_SYN_ZC, 'F', -1, -96, 96, 0),
    QD_PAR(SP_SYN_FD, 'I', 0, 0, 4, 2),
    QD_PAR(SP_SYN_FQ, 'F', -1, -500, 0, 0),
    QD_PAR(SP_SYN_HF, 'F', -1, 4, 16, 4),
    QD_PAR(SP_TAC_R, 'F', -1, 5e-8, 0.011, 5e-8),
    QD_PAR(SP_TAC_G, 'I', -1, 1, 15, 1),
    QD_PAR(SP_TAC_OF, 'F', -1, 0, 100, 10),
    QD_PAR(SP_TAC_LL, 'F', -1, 0, 100, 10),
    QD_PAR(SP_TAC_LH, 'F', -1, 0, 100, 80),
    QD_PAR(SP_TAC_TC, 'F', -1, 8e-13, 0.011, 1.953e-11),
    QD_PAR(SP_TAC_TD, 'F', -1, 1.66e-10, 1.25e-7, 2.5e-9),
    QD_PAR(SP_ADC_RE, 'I', 1, 0, 12, 4),
    QD_PAR(SP_EAL_DE, 'I', -1, 0, 255, 0),
    QD_PAR(SP_NCX, 'I', -1, 1, 16384, 1),
    QD_PAR(SP_NCY, 'I', -1, 1, 16384, 1),
    QD_PAR(SP_PAGE, 'I', -1, 1, 16777216, 1),
    QD_PAR(SP_COL_T, 'F', -1, 1e-7, 100000, 0.01),
    QD_PAR(SP_REP_T, 'F', -1, 1e-7, 100000, 10),
    QD_PAR(SP_DIS_T, 'F', -1, 0.1, 100000, 0.2),
    QD_PAR(SP_REPEAT, 'B', -1, 0, 1, 0),
    QD_PAR(SP_STOPT, 'B', -1, 0, 1, 1),
    QD_PAR(SP_OVERFL, 'C', 2, 0, 3, 1),
    QD_PAR(SP_WL_STA, 'F', -1, 1, 4096, 1),
    QD_PAR(SP_WL_STO, 'F', -1, 1, 4096, 128),
    QD_PAR(SP_WL_STE, 'F', -1, 0, 100, 1),
    QD_PAR(SP_EXTST, 'B', -1, 0, 1, 0),
    QD_PAR(SP_STEPS, 'I', -1, 1, 65536, 128),
    QD_PAR(SP_OFFSET, 'F', -1, 0, 100, 0),
    QD_PAR(SP_YWIN_N, 'I', -1, 1, 8, 8),
    QD_PAR(SP_XWIN_N, 'I', -1, 1, 8, 8),
    QD_PAR(SP_TWIN_N, 'I', -1, 1, 8, 8),
    QD_PAR(SP_X_EQU, 'B', -1, 0, 1, 1),
    QD_PAR(SP_Y_EQU, 'B', -1, 0, 1, 1),
    QD_PAR(SP_T_EQU, 'B', -1, 0, 1, 1),
    QD_PAR(SP_DITH, 'I', 3, 0, 4, 0),
    QD_PAR(SP_EN_INT, 'B', -1, 0, 1, 1),
    QD_PAR(SP_INCR, 'I', -1, 1, 255, 1),
    QD_PAR(SP_DAES, 'B', -1, 0, 1, 1),
    QD_PAR(SP_SPE_FN, 'S', -1, 0, 0, 0),
    QD_PAR(SP_CYCLES, 'U', -1, 1, 999999, 1),
    QD_PAR(SP_DAEC, 'B', -1, 0, 1, 0),
    QD_PAR(SP_MEM_BANK, 'I', -1, 0, 7, 0),
    QD_PAR(SP_DTCOMP, 'B', -1, 0, 1, 1),
    QD_PAR(SP_SCF, 'I', 4, 0, 13, 0),
    QD_PAR(SP_POL_L, 'I', -1, 0, 2, 0),
    QD_PAR(SP_POL_F, 'I', -1, 0, 1, 0),
    QD_PAR(SP_PIX, 'I', -1, 0, 3, 0),
    QD_PAR(SP_LDIV, 'I', -1, 0, 7, 0),
    QD_PAR(SP_ACCUM, 'B', -1, 0, 1, 0),
    QD_PAR(SP_ROUT, 'B', -1, 0, 65535, 0),
    QD_PAR(SP_TAC_EH, 'F', -1, 10, 265, 50),
    QD_PAR(SP_DLIM, 'I', -1, 32, 4096000, 20480),
    QD_PAR(SP_PHOT_F, 'U', -1, 8192, 1050000000, 100000),
    QD_PAR(SP_EN_DLIM, 'B', -1, 0, 1, 0),
    QD_PAR(SP_PH_BUF, 'I', -1, 32, 4096000, 4096),
    QD_PAR(SP_FLB_Y, 'I', -1, 0, 65535, 0),
    QD_PAR(SP_FLB_X, 'I', -1, 0, 65535, 0),
    QD_PAR(SP_BORD_U, 'I', -1, 0, 65535, 0),
    QD_PAR(SP_BORD_L, 'I', -1, 0, 65535, 0),
    QD_PAR(SP_POL_P, 'I', -1, 0, 1, 0),
    QD_PAR(SP_PIX_T, 'F', -1, 1e-7, 80, 0.01),
    QD_PAR(SP_PIX_CLK, 'I', -1, 0, 1, 0),
    QD_PAR(SP_TRIGGER, 'I', -1, 0, 0x3312, 0),
    QD_PAR(SP_SCAN_X, 'I', -1, 1, 65536, 1),
    QD_PAR(SP_SCAN_Y, 'I', -1, 1, 65536, 1),
    QD_PAR(SP_SCAN_RX, 'I', -1, 1, 128, 1),
    QD_PAR(SP_SCAN_RY, 'I', -1, 1, 128, 1),
    QD_PAR(SP_FIF_TYP, 'I', -1, 0, 1, 0),
    QD_PAR(SP_EPX_DIV, 'I', -1, 1, 1023, 1),
    QD_PAR(SP_MTCLK, 'I', -1, 0, 3, 0),
    QD_PAR(SP_ADD_SEL, 'I', -1, 0, 1, 0),
    QD_PAR(SP_SXWIN_N, 'I', -1, 1, 8, 8),
    QD_PAR(SP_SYWIN_N, 'I', -1, 1, 8, 8),
    QD_PAR(SP_SX_EQU, 'B', -1, 0, 1, 1),
    QD_PAR(SP_SY_EQU, 'B', -1, 0, 1, 1),
    QD_PAR(SP_ASAVE, 'I', -1, 0, 50, 0),
    QD_PAR(SP_ADC_ZOOM, 'I', -1, 0, 31, 0),
    QD_PAR(SP_FIF_FNO, 'I', -1, 1, 10000, 1),
    QD_PAR(SP_FCYCLES, 'U', -1, 1, 999999, 1),
    QD_PAR(SP_XY_GAIN, 'I', -1, 1, 4, 1),
    QD_PAR(SP_IMG_X, 'I', -1, 1, 65536, 1),
    QD_PAR(SP_IMG_Y, 'I', -1, 1, 65536, 1),
    QD_PAR(SP_IMG_RX, 'I', -1, 1, 16, 1),
    QD_PAR(SP_IMG_RY, 'I', -1, 1, 16, 1),
    QD_PAR(SP_MST_CLK, 'I', -1, 0, 65535, 0),
    QD_PAR(SP_ADC_DE, 'I', -1, 0, 50, 0),
    QD_PAR(SP_DET_TYP, 'I', -1, 0, 9899, 1),
    QD_PAR(SP_X_AXIS, 'I', -1, 0, 4, 0),
    QD_PAR(SP_CH_EN, 'I', -1, 0, 16777215, 16777215),
    QD_PAR(SP_CH_SL, 'I', -1, 0, 16777215, 16777215),
    QD_PAR(SP_CH_F1, 'I', -1, 0, 1073741823, 0),
    QD_PAR(SP_CH_F2, 'I', -1, 0, 1073741823, 0),
}};

// The row number in MP_SYN_FD refers to mod_discrete_table, not to the system lists, although both
// are row 0 with equal contents. S parameters cannot be added as things stand: the check runs with
// a string count of 0, which leaves no valid default index.
inline constexpr std::array<par_definition, kNoOfModParameters> kModParDefinitions = {{
    QD_PAR(MP_CFD_LL, 'F', -1, -500, 80, 5),
    QD_PAR(MP_CFD_LH, 'F', -1, 5, 80, 80),
    QD_PAR(MP_CFD_ZC, 'F', -1, -96, 96, 0),
    QD_PAR(MP_CFD_HF, 'F', -1, 5, 20, 5),
    QD_PAR(MP_SYN_ZC, 'F', -1, -96, 96, 0),
    QD_PAR(MP_SYN_FD, 'I', 0, 0, 4, 2),
    QD_PAR(MP_SYN_FQ, 'F', -1, -500, 0, 0),
    QD_PAR(MP_SYN_HF, 'F', -1, 4, 16, 4),
    QD_PAR(MP_TAC_LL, 'F', -1, 0, 100, 10),
    QD_PAR(MP_TAC_LH, 'F', -1, 0, 100, 80),
    QD_PAR(MP_TRIGGER, 'I', -1, 0, 0x3312, 0),
    QD_PAR(MP_TAC_OF, 'F', -1, 0, 100, 0),
    QD_PAR(MP_XY_GAIN, 'I', -1, 0, 4, 0),
    QD_PAR(MP_CH_EN, 'I', -1, 0, 16777215, 16777215),
    QD_PAR(MP_CH_SL, 'I', -1, 0, 16777215, 16777215),
    QD_PAR(MP_CH_F1, 'I', -1, 0, 1073741823, 0),
    QD_PAR(MP_CH_F2, 'I', -1, 0, 1073741823, 0),
}};

// The two S lines use their default as a text index: PR_PFNAME takes entry 0 of prog_par_strings
// and PR_MTR_FN entry 1. The hexadecimal limits of PR_BASE are a plain numeric range, so values
// between them are not restricted to particular steps.
inline constexpr std::array<par_definition, kNoOfProgParameters> kProgParDefinitions = {{
    QD_PAR(PR_HARD, 'I', -1, 0, 1, 1),
    QD_PAR(PR_BASE, 'I', -1, 0, 0x3E0, 0x380),
    QD_PAR(PR_ERRSCR, 'I', -1, 0, 1, 1),
    QD_PAR(PR_ERRFIL, 'I', -1, 0, 1, 1),
    QD_PAR(PR_AUTCFG, 'B', -1, 0, 1, 1),
    QD_PAR(PR_WR_EEP, 'I', -1, -32768, 32767, 1),
    QD_PAR(PR_PDEV, 'I', -1, 0, 2, 1),
    QD_PAR(PR_PPORT, 'I', -1, 0, 5, 0),
    QD_PAR(PR_PWHAT, 'I', -1, 0, 3, 0),
    QD_PAR(PR_PF, 'B', -1, 0, 1, 0),
    QD_PAR(PR_PFNAME, 'S', -1, 0, 0, 0),
    QD_PAR(PR_PORIEN, 'I', -1, 0, 1, 0),
    QD_PAR(PR_PEJECT, 'B', -1, 0, 1, 1),
    QD_PAR(PR_PWIDTH, 'F', -1, 0, 290, 180),
    QD_PAR(PR_PHEIGH, 'F', -1, 0, 290, 120),
    QD_PAR(PR_PFULL, 'B', -1, 0, 1, 0),
    QD_PAR(PR_PAUTO, 'B', -1, 0, 1, 0),
    QD_PAR(PR_MTR_FN, 'S', -1, 0, 0, 1),
    QD_PAR(PR_SAVE_T, 'I', -1, 0, 2, 1),
    QD_PAR(PR_SLEEP, 'I', -1, 5, 15, 5),
}};

// Continuous parameters throughout: the check is given neither lists nor string defaults, so a
// discrete or S line would be rejected at compile time. Related limits such as DI_MAXCNT from 2
// and DI_BLINE up to 65533 are fixed per entry, and the table expresses no relation between the
// current values of two parameters.
inline constexpr std::array<par_definition, kNoOfDispParameters> kDispParDefinitions = {{
    QD_PAR(DI_SCALE, 'I', -1, 0, 1, 0),
    QD_PAR(DI_MAXCNT, 'L', -1, 2, 65535, 65535),
    QD_PAR(DI_LBLINE, 'L', -1, 1, 100000, 10),
    QD_PAR(DI_BLINE, 'L', -1, 0, 65533, 0),
    QD_PAR(DI_GRID, 'B', -1, 0, 30, 0),
    QD_PAR(DI_GCOL_F, 'I', -1, 0, 16777215, 4210752),
    QD_PAR(DI_GCOL_B, 'I', -1, 0, 16777215, 0),
    QD_PAR(DI_TRACE, 'I', -1, 0, 3, 0),
    QD_PAR(DI_BOD_C, 'I', -1, 0, 16777215, 8388736),
    QD_PAR(DI_2DDIS, 'I', -1, 0, 1, 0),
    QD_PAR(DI_2DTRNO, 'I', -1, 0, 8, 1),
    QD_PAR(DI_3DOFFX, 'I', -1, -20, 20, 4),
    QD_PAR(DI_3DOFFY, 'I', -1, 0, 20, 4),
    QD_PAR(DI_3DINCX, 'I', -1, -90, 90, 0),
    QD_PAR(DI_3DCOL, 'I', -1, 0, 16777215, 16777215),
    QD_PAR(DI_3DMODE, 'I', -1, 0, 3, 0),
    QD_PAR(DI_YWIN, 'I', -1, 1, 8, 1),
    QD_PAR(DI_XWIN, 'I', -1, 1, 8, 1),
    QD_PAR(DI_TWIN, 'I', -1, 1, 8, 1),
    QD_PAR(DI_PSTYLE, 'I', -1, 0, 11, 9),
    QD_PAR(DI_PFREQ, 'I', -1, 1, 20, 1),
    QD_PAR(DI_CUR, 'B', -1, 0, 1, 0),
    QD_PAR(DI_RATE, 'B', -1, 0, 1, 1),
    QD_PAR(DI_2DC1, 'B', -1, 0, 1, 1),
    QD_PAR(DI_2DC2, 'B', -1, 0, 1, 1),
    QD_PAR(DI_2DC1C, 'I', -1, 0, 16777215, 128),
    QD_PAR(DI_2DC2C, 'I', -1, 0, 16777215, 8388736),
    QD_PAR(DI_2DC1S, 'I', -1, 0, 2, 0),
    QD_PAR(DI_2DC2S, 'I', -1, 0, 2, 0),
    QD_PAR(DI_3DC1C, 'I', -1, 0, 16777215, 128),
    QD_PAR(DI_3DC2C, 'I', -1, 0, 16777215, 8388736),
    QD_PAR(DI_SIZE, 'I', -1, 0, 1, 0),
    QD_PAR(DI_3DSTYL, 'I', -1, 0, 2, 0),
    QD_PAR(DI_INTCOL, 'I', -1, 0, 1, 1),
    QD_PAR(DI_INTPIX, 'I', -1, 0, 1, 1),
    QD_PAR(DI_COL_NO, 'I', -1, 2, 11, 6),
    QD_PAR(DI_COLMIN, 'I', -1, 0, 16777215, 0),
    QD_PAR(DI_COLMAX, 'I', -1, 0, 16777215, 16711680),
    QD_PAR(DI_COL2, 'I', -1, 0, 16777215, 255),
    QD_PAR(DI_COL3, 'I', -1, 0, 16777215, 65535),
    QD_PAR(DI_COL4, 'I', -1, 0, 16777215, 65280),
    QD_PAR(DI_COL5, 'I', -1, 0, 16777215, 16776960),
    QD_PAR(DI_HICOL, 'I', -1, 0, 16777215, 16777215),
    QD_PAR(DI_XREV, 'B', -1, 0, 1, 0),
    QD_PAR(DI_YREV, 'B', -1, 0, 1, 0),
    QD_PAR(DI_DETAIL, 'B', -1, 0, 1, 0),
    QD_PAR(DI_SYWIN, 'I', -1, 1, 8, 1),
    QD_PAR(DI_SXWIN, 'I', -1, 1, 8, 1),
    QD_PAR(DI_ASCALE, 'I', -1, 0, 1, 0),
}};

#undef QD_PAR

namespace par_tables_detail {

// Drops id and keyword because create_parameter_set takes a pointer to consecutive par_table_entry
// elements of 27 bytes; a par_definition array has a different stride and cannot be passed in its
// place.
template <size_t N>
constexpr std::array<par_table_entry, N> entries_of(const std::array<par_definition, N>& defs) {
  std::array<par_table_entry, N> out{};
  // Copies by position, so out[SP_CFD_LL] is the SP_CFD_LL entry only as long as the definitions
  // stand in id order.
  for (size_t i = 0; i < N; ++i) out[i] = defs[i].entry;
  return out;
}

// Gives the keyword for an id by plain indexing; finding the id for a keyword takes a search
// through the array.
template <size_t N>
constexpr std::array<const char*, N> keywords_of(const std::array<par_definition, N>& defs) {
  std::array<const char*, N> out{};
  // Copies the pointer and not the text, so both arrays share the same literals.
  for (size_t i = 0; i < N; ++i) out[i] = defs[i].keyword;
  return out;
}

}  // namespace par_tables_detail

// The definition tables the sets are built from, and their keywords by id.
inline constexpr auto syst_par_table = par_tables_detail::entries_of(kSystParDefinitions);
// Build a module set from this with mod_discrete_table and kNoOfModParameters. The table, its
// lists and its count belong together: a row number or count taken from another table would read
// past the end of an array or select foreign values.
inline constexpr auto module_par_table = par_tables_detail::entries_of(kModParDefinitions);
// Needs prog_par_strings when a set is built, for its two S entries; the discrete table may be
// null.
inline constexpr auto prog_par_table = par_tables_detail::entries_of(kProgParDefinitions);
// Has neither S nor discrete entries, so both the string defaults and the discrete table may be
// null.
inline constexpr auto disp_par_table = par_tables_detail::entries_of(kDispParDefinitions);
inline constexpr auto systparm_strings = par_tables_detail::keywords_of(kSystParDefinitions);
// Indexed by MP id. For a keyword that belongs to an SP id, translate the id with mod_par_id
// first: SP_TRIGGER is 67, but its module keyword is at position 10.
inline constexpr auto modparm_strings = par_tables_detail::keywords_of(kModParDefinitions);
inline constexpr auto progparm_strings = par_tables_detail::keywords_of(kProgParDefinitions);
inline constexpr auto dispparm_strings = par_tables_detail::keywords_of(kDispParDefinitions);

// Lists of the discrete parameters; only entries 0..max of a row belong to a list. The
// SP_ADC_RE list (row 1) is not sorted: a position selects by this order.
inline constexpr std::array<discrete_row, 5> syst_discrete_table = {{
    {1, 2, 4, 8, 16},                                                          // SP_SYN_FD
    {64, 128, 256, 512, 1024, 2048, 4096, 16, 4, 1, 16384, 65536, 0},          // SP_ADC_RE
    {'N', 'S', 'C', 'A'},                                                      // SP_OVERFL
    {0, 32, 64, 128, 256},                                                     // SP_DITH
    {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 0},              // SP_SCF
}};
// Must stay equal, entry by entry, to the SP_SYN_FD list, so that one list position means the same
// value in the system set and in a module set; mod_par_map_ok enforces this. The ten places after
// 16 are zero-filled, as the check requires for places beyond max.
inline constexpr std::array<discrete_row, 1> mod_discrete_table = {{
    {1, 2, 4, 8, 16},  // MP_SYN_FD
}};

// Initial texts of the S parameters, by the default index of their entries. A set holds them
// upper-cased; these stay as written.
inline constexpr std::array<const char*, 1> syst_par_strings = {"spec1.wfx"};
// The order matters and is not checked: the build tests that each index is 0 or 1, so swapping the
// texts would compile and exchange the initial values of PR_PFNAME and PR_MTR_FN.
inline constexpr std::array<const char*, 2> prog_par_strings = {"IMAGE.PRT", "MTR.CFG"};

// The SP id that carries each MP id's setting for the selected module.
inline constexpr std::array<int16_t, kNoOfModParameters> kModParSystId = {
    SP_CFD_LL,  // MP_CFD_LL
    SP_CFD_LH,  // MP_CFD_LH
    SP_CFD_ZC,  // MP_CFD_ZC
    SP_CFD_HF,  // MP_CFD_HF
    SP_SYN_ZC,  // MP_SYN_ZC
    SP_SYN_FD,  // MP_SYN_FD
    SP_SYN_FQ,  // MP_SYN_FQ
    SP_SYN_HF,  // MP_SYN_HF
    SP_TAC_LL,  // MP_TAC_LL
    SP_TAC_LH,  // MP_TAC_LH
    SP_TRIGGER,  // MP_TRIGGER
    SP_TAC_OF,  // MP_TAC_OF
    SP_XY_GAIN,  // MP_XY_GAIN
    SP_CH_EN,  // MP_CH_EN
    SP_CH_SL,  // MP_CH_SL
    SP_CH_F1,  // MP_CH_F1
    SP_CH_F2,  // MP_CH_F2
};

// Per SP id the MP id with the same setting per module, or -1.
inline constexpr std::array<int16_t, kNoOfSystParameters> mod_par_id = [] {
  // Inverts kModParSystId while compiling, so the two directions of the map cannot disagree
  // through separate editing.
  std::array<int16_t, kNoOfSystParameters> out{};
  // Marks every id as unmapped first. A zero left in place would read as MP_CFD_LL, which is a
  // valid module id.
  out.fill(-1);
  // For example, mp 10 (MP_TRIGGER) writes 10 to out[67], while out[SP_MODE] keeps -1. If two
  // module ids named the same system id, the later would overwrite the earlier, and mod_par_map_ok
  // would then count 16 instead of 17 and stop the build.
  for (int16_t mp = 0; mp < kNoOfModParameters; ++mp) out[kModParSystId[mp]] = mp;
  return out;
}();

// The number of system parameters, the count the system set is built with.
extern int16_t no_of_syst_parameters;

// The program-wide sets: created at program start (system, program, display) and by system
// initialisation (one module set per slot in use); null until then.
extern parameter_set* syst_params;
// One owned set per module slot; slots not in use hold null, so test the pointer before reading a
// set. Its sets take MP ids, not SP ids.
extern std::array<parameter_set*, kModuleSlots> mod_par;
extern parameter_set* prog_params;
// The globals own their sets, and create_parameter_set ignores the old pointer, so delete an
// existing set before assigning a new one. parameter_tables_reset frees them all, after which
// copies of these pointers must no longer be used.
extern parameter_set* disp_params;

// Back to the state after load: the program-wide sets deleted and null, the count 97.
void parameter_tables_reset();

}  // namespace tpxm
