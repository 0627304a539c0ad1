# Source lists shared by the cross and native builds.

# Needs nothing from Windows: also built natively with the sanitizers.
set(LUMIDEX_CORE_SOURCES
  common/VelStrUtils.cpp
  common/VelBinUtils.cpp
  common/IniText.cpp
  common/ConnList.cpp
  common/SessionList.cpp
  common/ScanTargets.cpp
  common/ConnValues.cpp
  common/ListText.cpp
)
set(LUMIDEX_CORE_TESTS
  tests/common/VelStrUtilsTest.cpp
  tests/common/VelBinUtilsTest.cpp
  tests/common/IniTextTest.cpp
  tests/common/ConnListTest.cpp
  tests/common/SessionListTest.cpp
  tests/common/ScanTargetsTest.cpp
  tests/common/ListTextTest.cpp
  tests/common/ConnValuesTest.cpp
)

# The common library of both deliverables.
set(LUMIDEX_COMMON_SOURCES
  ${LUMIDEX_CORE_SOURCES}
  common/Interfaces.cpp
  common/DatShare.cpp
  common/LmTask.cpp
  common/ModuleMessages.cpp
  common/VelFileUtils.cpp
  common/VelWinShell.cpp
  common/VelLogFiles.cpp
  common/VelIniFiles.cpp
  common/PollPacer.cpp
  common/TextCodes.cpp
)
set(LUMIDEX_COMMON_TESTS
  ${LUMIDEX_CORE_TESTS}
  tests/common/InterfacesTest.cpp
  tests/common/LmTaskTest.cpp
  tests/common/VelWinShellTest.cpp
  tests/common/VelFileUtilsTest.cpp
  tests/common/VelLogFilesTest.cpp
  tests/common/VelIniFilesTest.cpp
  tests/common/PollPacerTest.cpp
  tests/common/TextCodesTest.cpp
)
