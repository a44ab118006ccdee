# The portable core of the installer: everything under Installer/core/, the
# archive format and reader, the inflation call, the run engine and its roles,
# path rules, texts. It includes no windows.h, and nothing of Installer/win32/
# is on its include path, so a Win32 include there fails the build; built for
# the host (unit tests, assembler) and for Windows (the stub). Every source
# file under core/ belongs to it: the folder is the list.
file(GLOB QVA_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/core/*/*.cpp)
add_library(quarvel_core STATIC ${QVA_CORE_SOURCES})
target_include_directories(quarvel_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/core)
if(WIN32)
  # What the Windows programs are compiled with: for size (-Oz: GCC 12's
  # stronger form of -Os, which prefers the shorter instruction), without the
  # exception runtime and unwind tables (nothing unwinds), each function and
  # datum in a section of its own so that the linker drops what nobody calls.
  # Arguments are pushed rather than stored into a frame reserved up front,
  # and the stack is kept at the 4-byte alignment that Windows guarantees;
  # both make the code markedly smaller. Pushing needs the stack probe of
  # frames of a page or more switched off, so no frame may reach a page: the
  # build fails on one (and on alloca and variable-length arrays, which
  # would grow the stack unprobed) instead of yielding a program that could
  # step over the stack's guard page. Link-time optimisation lets the
  # compiler inline and drop code across the files and libraries of the stub;
  # the libraries also carry ordinary code (fat objects), which every other
  # program links (below). A function called once stays a function: inlined
  # into its caller it made the stub larger. Constructors and destructors
  # are emitted as the usual complete and base variants: optimising for
  # size, GCC would otherwise give every file its own local copy of a shared
  # body (RunError's move constructor came four times), which no linker
  # folds together.
  set(QVA_STUB_FLAGS -Oz -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
      -fno-threadsafe-statics -ffunction-sections -fdata-sections
      -mno-accumulate-outgoing-args -mpreferred-stack-boundary=2
      -mno-stack-arg-probe -Werror=frame-larger-than=4000 -Werror=alloca -Werror=vla
      -flto -ffat-lto-objects -fno-inline-functions-called-once -fno-declone-ctor-dtor)
  target_compile_options(quarvel_core PRIVATE ${QVA_STUB_FLAGS})
  # 64-bit division (file positions) comes from libgcc, which a program
  # linked without the default libraries (the stub) must name.
  target_link_libraries(quarvel_core INTERFACE gcc)
  # ld 2.40 takes an inline function that both link-time-optimised library
  # code and an ordinary object define (a test's, say) for one defined twice.
  # So only a program that sets QVA_LINK_TIME_OPTIMISED (the stub, all of
  # whose code is compiled with QVA_STUB_FLAGS) optimises at link time.
  target_link_options(quarvel_core INTERFACE
                      $<$<NOT:$<BOOL:$<TARGET_PROPERTY:QVA_LINK_TIME_OPTIMISED>>>:-fno-lto>)
else()
  target_compile_options(quarvel_core PRIVATE -Wall -Wextra)
endif()
