/*
 * A kernel driver that stands in for a USB driver whose cancel completes
 * late: a read waits until it is cancelled, and the cancel completes it only
 * after kLateMs, with a whole answer, as when the device answers after the
 * host's bound and before the host controller has let go of the transfer.
 * Every answer is filled with its own number (1, 2, ...), so that an answer
 * that lands in the wrong transfer shows. Writes complete at once. The device
 * is \\.\ZrLateCancel; wine loads it as a demand-start kernel service.
 */
#include <ddk/wdm.h>

enum { kLateMs = 300 };

static LONG answers;

static VOID NTAPI AnswerLate(PDEVICE_OBJECT device, PVOID context)
{
    (void)device;
    PIRP irp = context;
    PIO_WORKITEM item = irp->Tail.Overlay.DriverContext[0];
    LARGE_INTEGER delay;
    delay.QuadPart = -10000LL * kLateMs;
    KeDelayExecutionThread(KernelMode, FALSE, &delay);

    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG n = stack->Parameters.Read.Length;
    volatile UCHAR* bytes = irp->AssociatedIrp.SystemBuffer;
    const UCHAR number = (UCHAR)InterlockedIncrement(&answers);
    for (ULONG i = 0; i < n; ++i)
        bytes[i] = number;
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = n;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    IoFreeWorkItem(item);
}

static VOID NTAPI CancelLate(PDEVICE_OBJECT device, PIRP irp)
{
    IoReleaseCancelSpinLock(irp->CancelIrql);
    PIO_WORKITEM item = IoAllocateWorkItem(device);
    if (!item) {
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return;
    }
    irp->Tail.Overlay.DriverContext[0] = item;
    IoQueueWorkItem(item, AnswerLate, DelayedWorkQueue, irp);
}

static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    (void)device;
    const PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MajorFunction == IRP_MJ_READ) {
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, CancelLate);
        return STATUS_PENDING;
    }
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = stack->MajorFunction == IRP_MJ_WRITE ? stack->Parameters.Write.Length : 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

static VOID NTAPI Unload(PDRIVER_OBJECT driver)
{
    UNICODE_STRING link;
    RtlInitUnicodeString(&link, L"\\DosDevices\\ZrLateCancel");
    IoDeleteSymbolicLink(&link);
    IoDeleteDevice(driver->DeviceObject);
}

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath)
{
    (void)registryPath;
    UNICODE_STRING name;
    UNICODE_STRING link;
    RtlInitUnicodeString(&name, L"\\Device\\ZrLateCancel");
    RtlInitUnicodeString(&link, L"\\DosDevices\\ZrLateCancel");
    PDEVICE_OBJECT device = NULL;
    const NTSTATUS status = IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    IoCreateSymbolicLink(&link, &name);
    for (int i = 0; i <= IRP_MJ_MAXIMUM_FUNCTION; ++i)
        driver->MajorFunction[i] = Dispatch;
    driver->DriverUnload = Unload;
    return STATUS_SUCCESS;
}
