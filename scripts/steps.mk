# SPDX-FileCopyrightText: 2026 the mendrel launchers authors
# SPDX-License-Identifier: MIT
#
# The order of the work: every stage of scripts/test and check of
# scripts/check-debian is a target here, after what it needs, run through
# those fronts. From the top of the tree:
#
#   make -f scripts/steps.mk -j4 NAME...     the steps and what they need
#   make -f scripts/steps.mk -n NAME...      the plan, run nothing
#
# A step that passed leaves build/steps/NAME.done. Only the steps whose
# results others take (KEPT) are skipped while their stamp holds their
# key: musl, which the benchmark measures, the tree's content but for
# docs/ with LAUNCHER_WERROR (scripts/keys); the rehearsal, HEAD; what is
# made from the release, a stamp newer than the rehearsal's. A root is
# kept while its base and package set are (scripts/debian/root). Every
# other step, and a goal named with its parts, runs whenever planned.
# "#: FRONT NAME  TEXT" lines say what a step proves, for --list.
#
# What one step leaves in build/ for another:
#   steps/           the stamps and keys
#   musl/            the musl preset, built and tested; read by bench
#   roots/R/         R's buildd base and roots (scripts/debian/root)
#   vm-PRESET.log    a machine's log, its console in vm-PRESET/
#   vm-cache/        the machines' kernels and userlands, under a lock
#   rehearsal/       the rehearsed release: dist/, key.asc, debian/
#   packages/        the deb, the RPM and Arch's package, with their logs
#   debian-checks/   each Debian check's results and log
#   BUILD/launcher-build.txt  what configure decided, in every build tree

SHELL := scripts/recipe-shell
export LAUNCHER_WERROR ?= ON
.SECONDEXPANSION:
.SHELLFLAGS := -euo pipefail -c
.ONESHELL:
.SILENT:
.DELETE_ON_ERROR:
.SUFFIXES:
MAKEFLAGS += --no-builtin-rules

S := build/steps
comma := ,
KEYS := $(S)/keys
ROOTS := build/roots

# A query of the tables; a failed one stops make here.
table = $(shell scripts/table $(1))$(if $(filter 0,$(.SHELLSTATUS)),,$(error scripts/table $(1) failed))
# Known before anything is planned, so that -n judges by them too.
KEY.musl := $(shell scripts/keys $(KEYS))-werror=$(LAUNCHER_WERROR)
$(if $(filter 0,$(.SHELLSTATUS)),,$(error scripts/keys could not write the keys))
KEY.rehearsal/release := $(shell git rev-parse HEAD)
WERROR := -DLAUNCHER_WERROR=$(LAUNCHER_WERROR)

# Each step's builds and tests take LAUNCHER_STEP_JOBS processors, so that
# make's slots bound what a run uses.
STEP_JOBS := $(or $(LAUNCHER_STEP_JOBS),2)
export CMAKE_BUILD_PARALLEL_LEVEL := $(STEP_JOBS)
export CTEST_PARALLEL_LEVEL := $(STEP_JOBS)
export RPM_BUILD_NCPUS := $(STEP_JOBS)
export DEB_BUILD_OPTIONS := parallel=$(STEP_JOBS)

HOST := $(call table,host-release)
OTHER_RELEASES := $(filter-out $(HOST),$(call table,releases))

# --- how a step looks ---------------------------------------------------------

step = $(patsubst $(S)/%.done,%,$@)
# A step's first line, which --plan reads back from make -n; descriptor 3
# shows at once that it started, as make shows its output when it ends.
started = $${STEPS_STARTED:-$$(date +%s)}
heading = echo "== $(step) (at $$(( $$(date +%s) - $(started) )) s, $$(df -h --output=avail build | tail -n 1 | tr -d ' ') free)"; \
  { [ -z "$${STEPS_FRONT:-}" ] || echo "-- $(step) started (at $$(( $$(date +%s) - $(started) )) s)" >&3; } 2>/dev/null || true
key = $(or $(KEY.$(1)),made)
passed = mkdir -p $(@D) && echo '$(call key,$(step))' >$@

# A goal named runs again with its parts (parts.NAME); a kept step runs
# again where its stamp holds another key, or is older than what it needs.
expand = $(foreach goal,$(1),$(goal) $(call expand,$(parts.$(goal))))
# Read through secondary expansion, once every parts.NAME and KEPT is known.
NAMED = $(call expand,$(MAKECMDGOALS))
again = $(if $(and $(filter $(1),$(KEPT)),$(if $(filter $(1),$(NAMED)),,kept),$(call holds_key,$(1))),,FORCE)
holds_key = $(filter $(call key,$(1)),$(file <$(S)/$(1).done))
.PHONY: FORCE
FORCE:

# When the benchmark is a goal, the rest waits for it, for a quiet machine:
# all but what it needs and what is light beside it.
BESIDE_BENCH := bench musl lint debian/builder debian/source
after_bench = $(if $(and $(filter bench,$(NAMED)),$(filter-out $(BESIDE_BENCH),$(step))),$(S)/bench.done)
done_of = $(addprefix $(S)/,$(addsuffix .done,$(1)))

# $(call step_rule,NAME,PREREQUISITES,COMMAND[,ORDER-ONLY]): NAME's rule,
# after setup and the benchmark; what is known once the file is read: $$$$(...).
define step_rule
.PHONY: $(1)
$(1): $(S)/$(1).done
$(S)/$(1).done: $(2) $$$$(call again,$(1)) | $(S)/setup.done $(4) $$$$(after_bench)
	$$(heading)
	$(3)
	$$(passed)
endef
# $(call group,NAME,PARTS,COMMAND): a step made of others.
define group
parts.$(1) := $(2)
.PHONY: $(1)
$(1): $(S)/$(1).done
$(S)/$(1).done: $(call done_of,$(2)) $$$$(call again,$(1))
	$$(heading)
	$(3)
	$$(passed)
endef

# --- scripts/test's stages ----------------------------------------------------

#: test setup  every package the stages need is installed (scripts/setup --all), with a warning when build/ has less room than a run takes
.PHONY: setup
setup: $(S)/setup.done
$(S)/setup.done: scripts/setup scripts/architectures scripts/releases $$(call again,setup)
	$(heading)
	scripts/test-stage setup
	$(passed)

#: test lint  the conventions no compiler checks (scripts/lint)
$(eval $(call step_rule,lint,,scripts/lint))
#: test musl  the native preset with musl: every test
$(eval $(call step_rule,musl,,scripts/test-stage preset musl $(WERROR)))
#: test bench  the musl launcher's start cost against the floor's (scripts/bench --check)
$(eval $(call step_rule,bench,$(S)/musl.done,scripts/bench --check))
#: test glibc  the native preset with static glibc: every test
#: test clang  static PIE against musl built with clang, through its --target road: every test
#: test sanitize  every test that the sanitizers let run, under AddressSanitizer and UndefinedBehaviorSanitizer
$(foreach preset,glibc clang sanitize,$(eval $(call step_rule,$(preset),,scripts/test-stage preset $(preset) $(WERROR))))
#: test native-elsewhere  the default preset built with a foreign compiler as if it were the machine's own, for each row marked native-elsewhere; the benchmark built where configure finds its port
$(eval $(call step_rule,native-elsewhere,,scripts/test-stage native-elsewhere $(WERROR)))
#: test qemu-user  the cross presets marked qemu-user@ the host's release: ctest under its qemu-user
$(eval $(call step_rule,qemu-user,,scripts/test-stage qemu-user $(HOST) $(WERROR)))
#: test reproducible  two clean cross builds install identical launchers, for the rows marked reproducible (scripts/rehearsal/check-reproducible); natively, reprotest and the Arch check build twice
$(eval $(call step_rule,reproducible,,scripts/test-stage reproducible))
#: test fuzz  each fuzzer for LAUNCHER_FUZZ_SECONDS (10 s here)
$(eval $(call step_rule,fuzz,,scripts/test-stage fuzz $(WERROR)))

# --- the roots ----------------------------------------------------------------

# R's clean buildd root, build/roots/R/buildd.tar, made anew each week.
$(ROOTS)/%/buildd.tar: $(KEYS)/base-% | $(S)/setup.done
	echo "== root-base/$* (at $$(( $$(date +%s) - $(started) )) s)"
	rm -f $@
	scripts/debian/root $* base >/dev/null

# A root of scripts/releases, RELEASE/NAME, kept while its base and package
# set are; scripts/debian/root drops it once its steps passed.
root_stamp = $(ROOTS)/$(1).stamp
$(ROOTS)/%.stamp: $(KEYS)/root-$$(subst /,-,$$*) $(ROOTS)/$$(firstword $$(subst /, ,$$*))/buildd.tar | $(S)/setup.done
	echo "== root/$* (at $$(( $$(date +%s) - $(started) )) s)"
	scripts/debian/root $(subst /, root ,$*) $$(cat $(KEYS)/root-$(subst /,-,$*))
	test -f $@

# --- the virtual machines -----------------------------------------------------

# vm/PRESET: a cross preset's test programs run in a machine of its
# architecture (scripts/machines/test-in-vm), after the toolchain roots of
# the releases that build and boot it where either is not the host.
ROWS := $(call table,rows build_release qemu_release)
ALL_PRESETS := $(foreach row,$(ROWS),$(firstword $(subst :, ,$(row))))
releases_of = $(sort $(wordlist 2,3,$(subst :, ,$(filter $(1):%,$(ROWS)))))
machine_roots = $(foreach release,$(filter-out $(HOST),$(call releases_of,$(1))),$(call root_stamp,$(release)/toolchain))
machines_of = $(foreach preset,$(ALL_PRESETS),$(if $(filter $(1),$(call releases_of,$(preset))),$(preset)))
HOST_MACHINES := $(filter-out $(foreach release,$(OTHER_RELEASES),$(call machines_of,$(release))),$(ALL_PRESETS))
$(if $(HOST_MACHINES),,$(error no preset of scripts/architectures is built and booted by $(HOST)))

# LAUNCHER_VM_SLOTS machines at a time (two): each is one emulated processor
# that must keep pace, run ahead of the builds beside it. The host's start
# first; each waits for the one VM_SLOTS places before it (x: none) where
# that one is planned.
VM_SLOTS := $(or $(LAUNCHER_VM_SLOTS),2)
VM_ORDER := $(HOST_MACHINES) $(filter-out $(HOST_MACHINES),$(ALL_PRESETS))
VM_AFTER := $(join $(addsuffix :,$(VM_ORDER)),$(wordlist 1,$(VM_SLOTS),x x x x x x x x) $(VM_ORDER))
waits_for = $(foreach before,$(filter-out x,$(patsubst $(1):%,%,$(filter $(1):%,$(VM_AFTER)))),$(if $(filter vm/$(before),$(NAMED)),$(S)/vm/$(before).done))
$(foreach preset,$(ALL_PRESETS),$(eval $(call step_rule,vm/$(preset),$(call machine_roots,$(preset)),scripts/test-stage machine $(preset),$$$$(call waits_for,$(preset)))))
#: test machines  each cross preset that the host both builds and boots, tested in its own virtual machine, each as vm/PRESET
$(eval $(call group,machines,$(addprefix vm/,$(HOST_MACHINES)),echo "machines: $(HOST_MACHINES) passed in their own machines"))

# --- the other releases ---------------------------------------------------------

# STAGE-machines and STAGE for each release but the host, and STAGE-qemu-user
# where presets are marked qemu-user@ it: their ctest under its qemu-user,
# built in its toolchain root. musl with the release's toolchain is its
# sbuild's (debian/sbuild, debian/sbuild-trixie).
define release_stage
$(if $(3),$(call step_rule,$(2)-qemu-user,$(call root_stamp,$(1)/toolchain),scripts/test-stage in-root $(1) $(3)))
$(call group,$(2)-machines,$(addprefix vm/,$(call machines_of,$(1))),echo "$(2)-machines: $(call machines_of,$(1)) passed in their own machines")
$(call group,$(2),$(if $(3),$(2)-qemu-user) $(2)-machines,scripts/debian/root $(1) drop toolchain)
endef
#: test debian13  in a Debian 13 root: the presets it builds (or boots) tested in their machines (debian13-machines); the root then dropped
#: test debian13-machines  the presets Debian 13 builds (or boots), tested in their own machines
#: test unstable  in an unstable root: the presets marked qemu-user@unstable built with its toolchain and tested under its qemu-user (unstable-qemu-user), and the machines it builds or boots (unstable-machines); the root then dropped
#: test unstable-qemu-user  the presets marked qemu-user@unstable, built with unstable's toolchain and tested under its qemu-user
#: test unstable-machines  the presets unstable builds or boots, tested in their own machines
$(foreach release,$(OTHER_RELEASES),$(eval $(call release_stage,$(release),$(call table,release-field $(release) stage),$(call table,presets role=qemu-user@$(release)))))

# --- the release and its packages ---------------------------------------------

#: test rehearsal  the release of HEAD rehearsed end to end with a throwaway key: byte-reproducible, refused where it must be, verified by uscan, a 3.0 (quilt) source package, built on its own (scripts/rehearsal/rehearse-release)
#: test rehearsal/release  the release of HEAD with a throwaway key, its tarball, Arch's PKGBUILD and .SRCINFO made twice the same bytes, the refusals, uscan's download and verification, the 3.0 (quilt) source package (scripts/rehearsal/rehearse-release)
$(eval $(call step_rule,rehearsal/release,,scripts/rehearsal/rehearse-release,$(S)/debian/builder.done))
#: test rehearsal/standalone  the rehearsed tarball built away from any git checkout: README's first command (scripts/rehearsal/rehearse-release standalone)
$(eval $(call step_rule,rehearsal/standalone,$(S)/rehearsal/release.done,scripts/rehearsal/rehearse-release standalone))
$(eval $(call group,rehearsal,rehearsal/release rehearsal/standalone,echo "rehearsal: released and reproduced; refused; taken by uscan; a source package; built on its own"))

#: test package  the deb on Debian 12, the RPM and Arch's package built from the rehearsed release as distributions build them, and checked
#: test package/deb  dpkg-buildpackage on Debian 12 with the nocheck profile as the build user: Static-Built-Using, Debian 12's lintian with no error or warning but the known ones (scripts/packages/check-deb; the package's contents are debian/sbuild's)
$(eval $(call step_rule,package/deb,$(S)/rehearsal/release.done,scripts/packages/check-deb,$(S)/debian/builder.done))
#: test package/rpm  rpmbuild from the tarball's spec as Fedora builds it (the signature verified in %prep, a -debugsource package), the -debuginfo and -debugsource packages, installed by rpm -i after a stand-in mendrel into a new rpm database and handing off, rpmlint on the package, the spec and the source RPM (scripts/packages/check-packages rpm)
$(eval $(call step_rule,package/rpm,$(S)/rehearsal/release.done,scripts/packages/check-packages rpm,$(S)/debian/builder.done))
#: test package/arch  makepkg of the release's PKGBUILD with Arch's flags: its .SRCINFO checked, the signature and sums verified, check() run, the debug package's sources, installed by pacman -U after a stand-in mendrel and handing off, two builds the same bytes (scripts/packages/check-arch)
$(eval $(call step_rule,package/arch,$(S)/rehearsal/release.done,scripts/packages/check-arch,$(S)/debian/builder.done))
$(eval $(call group,package,package/deb package/rpm package/arch,echo "package: the deb$(comma) the RPM and Arch's package built and checked"))

# --- Debian's own checks ------------------------------------------------------

# debian/NAME is scripts/debian/check NAME, on what its prerequisites left
# in build/debian-checks/.
base = $(ROOTS)/$(1)/buildd.tar
checks_root = $(call root_stamp,$(1)/checks)
debian_check = $(eval $(call step_rule,debian/$(1),$(2),scripts/debian/check $(1),$(3)))
source := $(S)/debian/source.done

#: debian source  the source package unpacked with dpkg-source
$(call debian_check,source,$(S)/rehearsal/release.done)
# The unprivileged user that sbuild and the package builds run as.
$(call debian_check,builder)
#: debian sbuild  sbuild in unshare mode as the unprivileged user launcher-builder, from a clean buildd root, with the tests and with the nocheck profile: the nocheck root gets no test dependency, and the launchers and manual pages come out the same, byte for byte; the .deb's launchers stripped static PIE that hand off, their debug files in -dbgsym by build-id, a manual page each and NEWS.md, Static-Built-Using
$(call debian_check,sbuild,$(source) $(call base,unstable),$(S)/debian/builder.done)
#: debian sbuild-trixie  sbuild of Debian 13 with the tests, as a stable backport is built
$(call debian_check,sbuild-trixie,$(source) $(call base,trixie),$(S)/debian/builder.done)
#: debian cross  dpkg-buildpackage -a ARCH -P cross,nocheck in a fresh unstable root, with what sbuild adds, for each row marked debian-cross (cross-ARCH): static PIE launchers of the row's C library for ARCH that hand off to a stand-in under qemu-user
CROSS_ARCHS := $(foreach preset,$(call table,presets role=debian-cross),$(call table,field $(preset) arch))
$(if $(CROSS_ARCHS),,$(error no row of scripts/architectures is marked debian-cross))
$(foreach arch,$(CROSS_ARCHS),$(eval $(call step_rule,debian/cross-$(arch),$(source) $(call base,unstable),scripts/debian/check cross $(arch))))
$(eval $(call group,debian/cross,$(addprefix debian/cross-,$(CROSS_ARCHS)),echo "debian/cross: $(CROSS_ARCHS) built and checked"))
#: debian twice  Salsa CI's build twice: dpkg-buildpackage twice in one tree, and a clean that leaves it as unpacked
$(call debian_check,twice,$(source) $(call base,unstable))
#: debian blhc  both of unstable's sbuild logs (with the tests and nocheck) carry the hardening flags on every line
$(call debian_check,blhc,$(S)/debian/sbuild.done $(call checks_root,unstable))
#: debian lintian  unstable's lintian --pedantic --display-info --display-experimental on the .dsc, sbuild's .debs and each cross build's package: nothing at any level but the known lines (docs/packaging.md#the-linters-findings-kept-on-purpose)
$(call debian_check,lintian,$(S)/debian/sbuild.done $(S)/debian/cross.done $(call checks_root,unstable))
#: debian lintian-trixie  Debian 13's lintian on what its sbuild made: errors and warnings fail but for the known ones (docs/packaging.md#the-linters-findings-kept-on-purpose)
$(call debian_check,lintian-trixie,$(S)/debian/sbuild-trixie.done $(call checks_root,trixie))
#: debian autopkgtest  debian/tests against the built .deb, in a fresh testbed where a stand-in mendrel package is installed with it
$(call debian_check,autopkgtest,$(S)/debian/sbuild.done $(call base,unstable))
#: debian piuparts  the package installed with a stand-in mendrel package, removed and purged in a clean root, leaving nothing behind
$(call debian_check,piuparts,$(S)/debian/sbuild.done $(call checks_root,unstable))
#: debian reprotest  two builds in Debian 13 under every variation reprotest has (the second as launcher-builder): the .debs are identical
$(call debian_check,reprotest,$(source) $(call checks_root,trixie),$(S)/debian/builder.done)

# The steps whose results others take, run again only where stale.
KEPT := musl rehearsal/release debian/source debian/sbuild debian/sbuild-trixie $(addprefix debian/cross-,$(CROSS_ARCHS))

#: test debian  Debian's own checks of the rehearsed source package (scripts/check-debian)
$(eval $(call group,debian,$(addprefix debian/,source sbuild cross twice sbuild-trixie blhc lintian lintian-trixie autopkgtest piuparts reprotest),\
  for release in $(OTHER_RELEASES); do scripts/debian/root "$$$$release" drop checks; done))

# --- the whole ---------------------------------------------------------------

# scripts/test with no names: the longest chains first (the machines, the
# roots the other releases' machines wait for, the release's checks); the
# standalone build, which nothing waits for, last.
parts.all := setup lint musl bench machines debian13 unstable debian package glibc clang sanitize \
  native-elsewhere qemu-user reproducible fuzz rehearsal
.PHONY: all
all: $(parts.all)
