# The bridge to LibreOffice ("com.sun.star.ServiceManager" of the automation layer): a module of
# its own, loaded at the first creation, so that Tabulon starts and runs without LibreOffice.
# Built only when the office's SDK is installed (Debian: libreoffice-dev); its C++ headers of the
# office's types are made here by the SDK's cppumaker from the office's type libraries.
set(TABULON_OFFICE_PROGRAM /usr/lib/libreoffice/program CACHE PATH "LibreOffice's program folder")
set(TABULON_OFFICE_SDK /usr/lib/libreoffice/sdk CACHE PATH "LibreOffice's SDK folder")

find_program(TABULON_CPPUMAKER cppumaker PATHS ${TABULON_OFFICE_SDK}/bin NO_DEFAULT_PATH)
set(office_types ${TABULON_OFFICE_PROGRAM}/types.rdb ${TABULON_OFFICE_PROGRAM}/types/offapi.rdb)
if(NOT TABULON_CPPUMAKER OR NOT EXISTS ${TABULON_OFFICE_SDK}/include/sal/types.h
   OR NOT EXISTS ${TABULON_OFFICE_PROGRAM}/types.rdb OR NOT EXISTS ${TABULON_OFFICE_PROGRAM}/types/offapi.rdb)
  message(STATUS "LibreOffice SDK not found: the Writer and Calc outputs are built without their office module")
  set(TABULON_OFFICE_MODULE OFF)
  return()
endif()
set(TABULON_OFFICE_MODULE ON)

# The types the bridge uses; cppumaker adds everything they depend on.
set(office_type_names
  com.sun.star.uno.XComponentContext
  com.sun.star.uno.DeploymentException
  com.sun.star.uno.XWeak
  com.sun.star.uno.XAggregation
  com.sun.star.lang.XTypeProvider
  com.sun.star.lang.XMultiComponentFactory
  com.sun.star.lang.XMultiServiceFactory
  com.sun.star.lang.XSingleServiceFactory
  com.sun.star.lang.XComponent
  com.sun.star.lang.XEventListener
  com.sun.star.lang.DisposedException
  com.sun.star.lang.IllegalArgumentException
  com.sun.star.connection.Connector
  com.sun.star.connection.NoConnectException
  com.sun.star.bridge.BridgeFactory
  com.sun.star.bridge.XBridge
  com.sun.star.script.XInvocation2
  com.sun.star.script.Converter
  com.sun.star.script.CannotConvertException
  com.sun.star.beans.XExactName
  com.sun.star.beans.XPropertySet
  com.sun.star.beans.UnknownPropertyException
  com.sun.star.reflection.theCoreReflection
  com.sun.star.reflection.XIdlReflection
  com.sun.star.reflection.XIdlField2
  com.sun.star.reflection.XIdlArray
  com.sun.star.reflection.InvocationTargetException
  com.sun.star.frame.XDesktop)
set(office_headers ${CMAKE_BINARY_DIR}/office-headers)
string(REPLACE ";" "\n" office_stamp_text "${office_type_names}\n${office_types}")
set(office_stamp ${office_headers}/types.txt)
set(office_stamp_old "")
if(EXISTS ${office_stamp})
  file(READ ${office_stamp} office_stamp_old)
endif()
if(NOT office_stamp_old STREQUAL office_stamp_text)
  file(REMOVE_RECURSE ${office_headers})
  set(type_args "")
  foreach(t IN LISTS office_type_names)
    list(APPEND type_args -T${t})
  endforeach()
  # cppumaker wants an absolute output folder.
  execute_process(
    COMMAND ${TABULON_CPPUMAKER} -Gc -O${office_headers} ${type_args} ${office_types}
    RESULT_VARIABLE cppumaker_result ERROR_VARIABLE cppumaker_errors)
  if(NOT cppumaker_result EQUAL 0)
    message(FATAL_ERROR "cppumaker could not make the office headers: ${cppumaker_errors}")
  endif()
  file(WRITE ${office_stamp} "${office_stamp_text}")
endif()

file(GLOB office_module_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/uno/*.cpp)
add_library(tabulon-uno MODULE ${office_module_sources})
set_target_properties(tabulon-uno PROPERTIES
  PREFIX "" SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  BUILD_RPATH ${TABULON_OFFICE_PROGRAM} INSTALL_RPATH ${TABULON_OFFICE_PROGRAM})
target_include_directories(tabulon-uno PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_include_directories(tabulon-uno SYSTEM PRIVATE ${TABULON_OFFICE_SDK}/include ${office_headers})
target_compile_definitions(tabulon-uno PRIVATE UNX GCC LINUX CPPU_ENV=gcc3)
# The office's bridge makes its proxies' vtables at run time, without type information: the
# sanitizer's check of dynamic types cannot know them.
if(TABULON_SANITIZE_ADDRESS)
  target_compile_options(tabulon-uno PRIVATE -fno-sanitize=vptr)
endif()
target_link_directories(tabulon-uno PRIVATE ${TABULON_OFFICE_SDK}/lib)
target_link_libraries(tabulon-uno PRIVATE Qt6::Core uno_cppuhelpergcc3 uno_cppu uno_salhelpergcc3 uno_sal tabulon_warnings)
# The program loads it beside itself (in the build folder) or from its libexec folder (installed);
# building the program builds it.
add_dependencies(tabulon tabulon-uno)
install(TARGETS tabulon-uno LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tabulon)
